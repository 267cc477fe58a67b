/*
 * Passes the arguments to run_engine and returns its result as exit status.
 */
#include "frontend/startup.h"

int main(int argc, char* argv[]) { return marvolt::run_engine(argc, argv); }
