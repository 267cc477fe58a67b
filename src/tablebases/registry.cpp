/*
 * Registers the tablebase files found along a path list and maps each one only when a probe first
 * needs it. init drops the old state and tries every combination name; a name whose WDL file
 * exists gets a WDL and a DTZ entry, filed in the directory under the material keys of both colour
 * assignments. A lookup by key returns the entry, and load_table_file then maps, checks and parses
 * its file under a lock, remembering a missing or rejected file as well. Entries own their
 * mappings. init takes no lock, so no lookup or load may run beside it.
 */
#include "tablebases/registry.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "platform/fatal_error.h"
#include "platform/mapped_file.h"
#include "platform/system.h"
#include "tablebases/indexing.h"

namespace marvolt {

namespace tb {

// Must stay a power of two, because home_slot masks the key with DirectorySize - 1.
constexpr int DirectorySize = 4096;

struct DirectorySlot {
  HashKey key;
  WdlTableEntry* wdl;
  DtzTableEntry* dtz;
};

// What one registry holds: the path list, the entries found there and the
// directory that finds them by material key.
struct Tables {
  std::string path_list;
  // Deques, because the directory keeps pointers to the entries and emplace_back on a deque leaves
  // existing elements where they are.
  std::deque<WdlTableEntry> wdl_entries;
  std::deque<DtzTableEntry> dtz_entries;
  int registered = 0;
  int max_pieces = 0;
  // Indexed by TableKind, so loading a WDL file does not hold up the loading of a DTZ file.
  std::mutex kind_lock[2];
  // One sentinel slot past the end is always empty, so every lookup ends.
  DirectorySlot directory[DirectorySize + 1] = {};
};

namespace {

constexpr int home_slot(HashKey key) { return int(key & (DirectorySize - 1)); }

// Linear probing without wrap-around: a run that would pass the last regular slot throws instead
// of continuing at slot 0. A key that is already present has its pointers replaced, which happens
// when both colours of a combination such as KRvKR give the same key.
void directory_insert(Tables& t, HashKey key, WdlTableEntry* wdl, DtzTableEntry* dtz) {
  DirectorySlot* directory = t.directory;
  DirectorySlot entry{key, wdl, dtz};
  int i = home_slot(key);
  if (directory[i].wdl && directory[i].key == key) {
    directory[i] = entry;
    return;
  }
  for (;;) {
    if (!directory[i].wdl) {
      directory[i] = entry;
      return;
    }
    // Keeps a run ordered by home slot. If slot 5 holds an entry with home 5 and one with home 4
    // arrives there, the newcomer takes slot 5 and the loop goes on to place the displaced entry.
    if (home_slot(directory[i].key) > home_slot(entry.key)) std::swap(directory[i], entry);
    if (++i == DirectorySize) {
      throw FatalError("TB hash table size too low!", true);
    }
    if (directory[i].wdl && directory[i].key == entry.key) {
      directory[i] = entry;
      return;
    }
  }
}

// An empty slot, marked by a null wdl pointer, ends the search. Key 0 therefore needs no special
// treatment.
const DirectorySlot* directory_find(const Tables& t, HashKey key) {
  const DirectorySlot* directory = t.directory;
  for (int i = home_slot(key); directory[i].wdl; ++i)
    if (directory[i].key == key) return &directory[i];
  return nullptr;
}

constexpr std::uint8_t Magic[2][4] = {{0x71, 0xE8, 0x23, 0x5D}, {0xD7, 0x66, 0x0C, 0xA5}};

// Only a regular file can be a table: a folder that happens to carry a
// table's name opens as a stream but has no table's size, which would end
// the engine at the first probe. A folder name with a NUL byte in it would
// be cut short by the system calls and name some other place.
bool is_table_file(const std::string& path) { return path.find('\0') == std::string::npos && is_regular_file(path); }

// An input file found through the path list, remembering where it is.
class TBFile : public std::ifstream {
 public:
  TBFile(const std::string& path_list, const std::string& name) {
    std::size_t start = 0;
    for (;;) {
      std::size_t stop = path_list.find(PathListSeparator, start);
      std::string dir = path_list.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
      path = dir + "/" + name;
      if (is_table_file(path)) {
        open(path);
        if (is_open()) return;
      }
      // When no directory has the file, path keeps the last place tried and the stream stays
      // closed.
      if (stop == std::string::npos) return;
      start = stop + 1;
    }
  }

  // The byte after the magic, or null; the mapping is returned for unmapping.
  const std::uint8_t* map(TableKind kind, void*& base, std::uint64_t& length) {
    if (is_open()) close();
    MappableFile file(path);
    if (!file.is_open()) return nullptr;
    length = file.size();
    // Accepted lengths are 16 more than a multiple of 64, such as 16, 80 or 144. An empty file
    // fails here, before anything is mapped.
    if (length % 64 != 16) {
      throw FatalError("Corrupt tablebase file " + path, true);
    }
    base = file.map();
    if (!base) {
      throw FatalError("Could not mmap() " + path, true);
    }
    const std::uint8_t* data = static_cast<const std::uint8_t*>(base);
    if (std::memcmp(data, Magic[kind], 4) != 0) {
      std::cerr << "Corrupted table in file " << path << std::endl;
      // base is cleared after unmapping so that the caller is not left with a stale address.
      unmap_file(base, length);
      base = nullptr;
      return nullptr;
    }
    return data + 4;
  }

  std::string path;
};

// Only the WDL file decides whether a combination is registered. The DTZ entry is created
// regardless, and its file is first looked for when it is loaded.
void register_table(Tables& t, const std::string& name) {
  {
    TBFile file(t.path_list, name + ".rtbw");
    if (!file.is_open()) return;
  }
  WdlTableEntry& wdl = t.wdl_entries.emplace_back();
  PositionState st;
  Position pos;
  pos.set_from_endgame_code(name, White, &st);
  wdl.white_key = pos.material_key();
  wdl.total_pieces = popcount(pos.pieces());
  wdl.pawns_present = pos.pieces(Pawn) != 0;
  // True as soon as one side has exactly one piece of some type other than the king: KRvK sets it,
  // KRRvK does not.
  for (Color c : {White, Black})
    for (PieceType pt = Pawn; pt < King; ++pt)
      if (pos.count(c, pt) == 1) wdl.lone_piece_present = true;
  for (Piece pc = 0; pc < PieceCodeCount; ++pc)
    if (type_of(pc) >= Pawn && type_of(pc) <= King) wdl.material[pc] = std::uint8_t(pos.count(pc));
  const int first = pos.count(White, Pawn), second = pos.count(Black, Pawn);
  // The leading side is the one with fewer pawns, but never one without pawns while the other has
  // some. KPPvKP gives counts 2 and 1, so pawns_per_side becomes {1, 2}; KPvK gives {1, 0}.
  const bool lead_first = second == 0 || (first != 0 && first <= second);
  wdl.pawns_per_side[0] = std::uint8_t(lead_first ? first : second);
  wdl.pawns_per_side[1] = std::uint8_t(lead_first ? second : first);
  // The same name set up with colours swapped gives the key under which positions with the
  // stronger side black are found.
  wdl.black_key = pos.set_from_endgame_code(name, Black, &st).material_key();
  t.max_pieces = std::max(t.max_pieces, wdl.total_pieces);

  DtzTableEntry& dtz = t.dtz_entries.emplace_back();
  dtz.copy_header_from(wdl);
  ++t.registered;
  directory_insert(t, wdl.white_key, &wdl, &dtz);
  directory_insert(t, wdl.black_key, &wdl, &dtz);
}

// The file name of the table holding the position, the entry's first side first.
std::string table_file_name(const Position& pos, const TableHeader& entry, TableKind kind) {
  std::string sides[2];
  for (Color c : {White, Black})
    for (PieceType pt : {King, Queen, Rook, Bishop, Knight, Pawn})
      sides[c].append(std::size_t(pos.count(c, pt)), " PNBRQK"[pt]);
  // With a lone white king against a black king and rook, the key differs from white_key, so
  // Black's pieces come first and the name is still KRvK.
  const bool white_first = pos.material_key() == entry.white_key;
  return sides[white_first ? White : Black] + "v" + sides[white_first ? Black : White] +
         (kind == WdlKind ? ".rtbw" : ".rtbz");
}

template <typename Entry>
const std::uint8_t* load(Tables& t, Entry& entry, const Position& pos) {
  // Double-checked: the acquire load pairs with the release store below, so a thread that sees
  // opened set also sees data_start and the parsed fields without taking the lock. The second
  // check catches a load finished while this thread waited.
  if (entry.opened.load(std::memory_order_acquire)) return entry.data_start;
  std::lock_guard<std::mutex> guard(t.kind_lock[Entry::Kind]);
  if (entry.opened.load(std::memory_order_acquire)) return entry.data_start;

  TBFile file(t.path_list, table_file_name(pos, entry, Entry::Kind));
  void* base = nullptr;
  std::uint64_t length = 0;
  if (const std::uint8_t* data = file.map(Entry::Kind, base, length)) {
    if (parse_table(entry, data, static_cast<const std::uint8_t*>(base) + length)) {
      entry.data_start = data;
      entry.map_base = base;
      entry.map_length = length;
    } else {
      // Damaged or hostile: the table behaves as missing.
      std::cerr << "Corrupted table in file " << file.path << std::endl;
      unmap_file(base, length);
    }
  }
  // Set after a failure too, with data_start still null, so a missing or rejected file is not
  // searched for again at each probe. An exception from map skips this store.
  entry.opened.store(true, std::memory_order_release);
  return entry.data_start;
}

}  // namespace

TableHeader::~TableHeader() {
  if (map_base) unmap_file(map_base, map_length);
}

// Leaves out opened and the mapping fields, since each entry loads its own file and unmaps it in
// its destructor.
void TableHeader::copy_header_from(const TableHeader& other) {
  white_key = other.white_key;
  black_key = other.black_key;
  total_pieces = other.total_pieces;
  pawns_present = other.pawns_present;
  lone_piece_present = other.lone_piece_present;
  pawns_per_side[0] = other.pawns_per_side[0];
  pawns_per_side[1] = other.pawns_per_side[1];
  std::memcpy(material, other.material, sizeof material);
}

}  // namespace tb

TablebaseRegistry::TablebaseRegistry() : tables_(std::make_unique<tb::Tables>()) {}
// Defined here because unique_ptr needs the complete tb::Tables type to destroy it.
TablebaseRegistry::~TablebaseRegistry() = default;

int TablebaseRegistry::max_pieces() const { return tables_->max_pieces; }
int TablebaseRegistry::registered_count() const { return tables_->registered; }

tb::WdlTableEntry* TablebaseRegistry::find_wdl_entry(HashKey material_key) const {
  const tb::DirectorySlot* slot = tb::directory_find(*tables_, material_key);
  return slot ? slot->wdl : nullptr;
}

tb::DtzTableEntry* TablebaseRegistry::find_dtz_entry(HashKey material_key) const {
  const tb::DirectorySlot* slot = tb::directory_find(*tables_, material_key);
  return slot ? slot->dtz : nullptr;
}

const std::uint8_t* TablebaseRegistry::load_table_file(tb::WdlTableEntry& entry, const Position& pos) const {
  return tb::load(*tables_, entry, pos);
}
const std::uint8_t* TablebaseRegistry::load_table_file(tb::DtzTableEntry& entry, const Position& pos) const {
  return tb::load(*tables_, entry, pos);
}

namespace tb {

void for_each_combination(const std::function<void(const std::string&)>& visit) {
  const char* letter = " PNBRQK";
  // Builds names such as KRPvKN from piece type numbers. Within a side the loops run from
  // strongest to weakest, so each set of pieces is spelled one way only.
  auto name = [&](std::initializer_list<int> first, std::initializer_list<int> second) {
    std::string n = "K";
    for (int p : first) n += letter[p];
    n += "vK";
    for (int p : second) n += letter[p];
    visit(n);
  };
  for (int p1 = Pawn; p1 <= Queen; ++p1) {
    name({p1}, {});
    for (int p2 = Pawn; p2 <= p1; ++p2) {
      name({p1, p2}, {});
      name({p1}, {p2});
      for (int p3 = Pawn; p3 <= Queen; ++p3) name({p1, p2}, {p3});
      for (int p3 = Pawn; p3 <= p2; ++p3) {
        name({p1, p2, p3}, {});
        for (int p4 = Pawn; p4 <= p3; ++p4) {
          name({p1, p2, p3, p4}, {});
          for (int p5 = Pawn; p5 <= p4; ++p5) name({p1, p2, p3, p4, p5}, {});
          for (int p5 = Pawn; p5 <= Queen; ++p5) name({p1, p2, p3, p4}, {p5});
        }
        for (int p4 = Pawn; p4 <= Queen; ++p4) {
          name({p1, p2, p3}, {p4});
          for (int p5 = Pawn; p5 <= p4; ++p5) name({p1, p2, p3}, {p4, p5});
        }
      }
      for (int p3 = Pawn; p3 <= p1; ++p3)
        for (int p4 = Pawn; p4 <= (p3 == p1 ? p2 : p3); ++p4) name({p1, p2}, {p3, p4});
    }
  }
}

}  // namespace tb

void TablebaseRegistry::init(const std::string& paths, const std::function<void(const std::string&)>& print_line) {
  tb::Tables& t = *tables_;
  // The directory is emptied along with the entries it points to; clearing the deques unmaps their
  // files.
  for (auto& slot : t.directory) slot = tb::DirectorySlot{0, nullptr, nullptr};
  t.wdl_entries.clear();
  t.dtz_entries.clear();
  t.registered = 0;
  t.max_pieces = 0;
  t.path_list = paths;
  if (paths.empty() || paths == "<empty>") return;

  tb::init_index_tables();
  tb::for_each_combination([&t](const std::string& name) { tb::register_table(t, name); });
  print_line("info string Found " + std::to_string(t.registered) + " tablebases");
}

}  // namespace marvolt
