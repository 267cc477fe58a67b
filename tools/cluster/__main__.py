"""Matches and training data over many machines, on Dask's distributed
scheduler (Debian's python3-distributed); the native referee and datagen do
the work on the workers.

  python3 tools/cluster match --first build/marvolt --second build/marvolt \
      --second-option "Use NNUE=false" --sprt 0 10 --tc 1+0.01 [referee options] [cluster options]
  python3 tools/cluster datagen --output data.txt --positions 1000000 [--chunk N] [--seed N] \
      [datagen options such as --nodes 5000 --nnue] [cluster options]

Cluster options: --workers N for a local cluster on this machine (the
default, one worker per core), or --scheduler tls://HOST:PORT with
--tls-ca, --tls-cert and --tls-key for a running one (see make_certs.sh).
Options that the driver does not know go to the referee or datagen; a word
naming a file (an engine, an openings file, a network) is sent to the workers.
"""
import argparse
import importlib
import os
import signal
import sys

try:
    import cloudpickle
    importlib.import_module("distributed")
except ImportError:
    sys.exit("tools/cluster needs Dask (scripts/setup.sh python3-distributed) and the Python it is installed for, "
             "Debian's /usr/bin/python3; this is %s" % sys.executable)
except KeyboardInterrupt:  # a Ctrl-C while Dask loads: nothing begun
    sys.exit(130)

import connect
import datagen
import match
import tasks

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def main(argv):
    parser = argparse.ArgumentParser(prog="tools/cluster", description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    for name, module in (("match", match), ("datagen", datagen)):
        sub = commands.add_parser(name, help=module.__doc__.split(":")[1].split(".")[0].strip())
        module.add_arguments(sub, ROOT)
        connect.add_arguments(sub)
    args, rest = parser.parse_known_args(argv)
    if args.scheduler:
        connect.scheduler_security(args)
    # A driver stopped by kill or a batch system leaves its files as Ctrl-C does.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    # The workers get the task code with each task, not from a checkout.
    cloudpickle.register_pickle_by_value(tasks)
    try:
        return (match if args.command == "match" else datagen).run(args, rest)
    except KeyboardInterrupt:  # before the work began: nothing to keep
        connect.interrupted("cluster: interrupted")
        return 130


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
