// The tablebase registry of one engine: which WDL files exist in the
// directories of the path list, one entry pair per material combination
// found, the directory that finds entries by material key, and the lazy
// mapping of a file at its first probe.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "board/types.h"
#include "tablebases/format.h"

namespace marvolt {

class Position;

namespace tb {

enum TableKind { WdlKind = 0, DtzKind = 1 };

// The fields shared by the WDL and DTZ entries of a combination.
struct TableHeader {
  std::atomic<bool> opened{false};
  const std::uint8_t* data_start = nullptr;
  void* map_base = nullptr;
  std::uint64_t map_length = 0;
  HashKey white_key = 0;
  HashKey black_key = 0;
  int total_pieces = 0;
  bool pawns_present = false;
  bool lone_piece_present = false;
  std::uint8_t pawns_per_side[2] = {};
  // Piece counts by code with the first side as white, to check the piece
  // sequences a file declares against the combination it is named after.
  std::uint8_t material[PieceCodeCount] = {};

  TableHeader() = default;
  TableHeader(const TableHeader&) = delete;
  TableHeader& operator=(const TableHeader&) = delete;
  ~TableHeader();
  void copy_header_from(const TableHeader& other);
};

struct WdlTableEntry : TableHeader {
  static constexpr TableKind Kind = WdlKind;
  SubTable sub_tables[2][4];  // side to move x leading-pawn file
  SubTable& sub_table(int side, int file) { return sub_tables[side][file]; }
  const SubTable& sub_table(int side, int file) const { return sub_tables[side][file]; }
};

struct DtzTableEntry : TableHeader {
  static constexpr TableKind Kind = DtzKind;
  SubTable sub_tables[4];  // leading-pawn file; one stored side
  const std::uint8_t* value_map = nullptr;
  std::uint16_t map_size[4][4] = {};  // entries of each value map, per file
  SubTable& sub_table(int, int file) { return sub_tables[file]; }
  const SubTable& sub_table(int, int file) const { return sub_tables[file]; }
};

// Calls visit with the name of every combination the registry looks for, in
// registration order.
void for_each_combination(const std::function<void(const std::string&)>& visit);

struct Tables;

}  // namespace tb

// One engine's tablebases: the files of its path list, mapped at their first
// probe. Probes may come from several threads at once.
class TablebaseRegistry {
 public:
  TablebaseRegistry();
  ~TablebaseRegistry();
  TablebaseRegistry(const TablebaseRegistry&) = delete;
  TablebaseRegistry& operator=(const TablebaseRegistry&) = delete;

  // Rebuilds the registry from a list of directories separated by ":" (";"
  // on Windows: PathListSeparator). "" and "<empty>" unload everything
  // silently; otherwise the line "info string Found N tablebases" is handed
  // to print_line. Too many tables for the directory throw FatalError, as
  // does a table file found too short or unmappable at its first probe.
  void init(const std::string& path_list, const std::function<void(const std::string&)>& print_line);

  // The largest piece count of any registered combination, 0 when none.
  int max_pieces() const;
  // The number of combinations registered by the last init.
  int registered_count() const;

  // The entry of the kind stored under the material key, or null.
  tb::WdlTableEntry* find_wdl_entry(HashKey material_key) const;
  tb::DtzTableEntry* find_dtz_entry(HashKey material_key) const;

  // The entry's data_start, mapping and parsing its file at the first call;
  // null when the file is missing or rejected.
  const std::uint8_t* load_table_file(tb::WdlTableEntry& entry, const Position& pos) const;
  const std::uint8_t* load_table_file(tb::DtzTableEntry& entry, const Position& pos) const;

 private:
  std::unique_ptr<tb::Tables> tables_;
};

}  // namespace marvolt
