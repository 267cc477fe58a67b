/*
 * Reads real table files whole into memory and writes the bytes, altered or not, into the scratch
 * folder.
 */
#include "tb_fixture.h"

#include <fstream>
#include <iterator>

namespace marvolt::test {

std::vector<char> ScratchDir::bytes_of(const std::string& name) const {
  std::ifstream in(syzygy_dir() + "/" + name, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The name must not be one already linked: the stream would follow the symlink into the real file.
void ScratchDir::write(const std::string& name, const std::vector<char>& bytes) const {
  std::ofstream out(path_ / name, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace marvolt::test
