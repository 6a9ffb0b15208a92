#include "runtime/table/scan.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "runtime/table/table_error.h"
#include "runtime/text/text.h"

namespace kw {
namespace {

std::string os_reason(const char* what, int err) {
  return std::string(what) + ": " + std::generic_category().message(err);
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The file in dir named like name, found as Tables finds it: the name as
// given, then in capitals, then any spelling (the first in name order).
std::filesystem::path find_table(const std::filesystem::path& dir, std::string_view name,
                                 std::string& shown) {
  std::filesystem::path p(name);
  std::filesystem::path parent = dir / p.parent_path();
  if (parent.empty()) parent = ".";
  std::string fname = p.filename().string();
  if (fname.find('.') == std::string::npos) fname += ".DBF";
  shown = upper_ascii(fname);
  std::error_code ec;
  if (std::filesystem::is_regular_file(parent / fname, ec)) return parent / fname;
  if (std::filesystem::is_regular_file(parent / shown, ec)) return parent / shown;
  std::filesystem::path hit;
  for (auto it = std::filesystem::directory_iterator(parent, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (upper_ascii(it->path().filename().string()) == shown && it->is_regular_file(ec))
      if (hit.empty() || it->path() < hit) hit = it->path();
  }
  if (hit.empty()) throw TableError(shown, "Datei nicht gefunden");
  return hit;
}

}  // namespace

TableScan::TableScan(const std::filesystem::path& file, std::shared_ptr<FileSystem> fs,
                     std::size_t block_bytes)
    : fs_(std::move(fs)), name_(file.filename().string()), block_bytes_(block_bytes) {
  file_ = fs_->open(file, FileSystem::Mode::Read);
  if (!file_) fail(os_reason(errno == ENOENT ? "Datei nicht gefunden" : "nicht zu öffnen", errno));
  read_head();
}

TableScan TableScan::open(const std::filesystem::path& dir, std::string_view name,
                          std::shared_ptr<FileSystem> fs) {
  std::string shown;
  std::filesystem::path p = find_table(dir, name, shown);
  return TableScan(p, std::move(fs));
}

void TableScan::fail(const std::string& why) const { throw TableError(name_, why); }

// The checks and the count of Tables on opening a table; the count is only
// raised here, never written back.
void TableScan::read_head() {
  int64_t size = file_->size();
  if (size < 0) fail(os_reason("Lesefehler", errno));
  char first = 0;
  if (size == 0 || file_->read_at(0, &first, 1) != 1) fail("keine dBASE-Tabelle");
  auto version = static_cast<uint8_t>(first);
  if (version != dbf::kVersion && version != 0x83) fail("keine dBASE-Tabelle");
  if (static_cast<uint64_t>(size) < dbf::kHeaderSize)
    fail("Kopf beschädigt: Datei kürzer als der Kopf");
  dbf::Header hdr;
  if (file_->read_at(0, reinterpret_cast<char*>(hdr.raw.data()), dbf::kHeaderSize) !=
      static_cast<int64_t>(dbf::kHeaderSize))
    fail(os_reason("Lesefehler", errno));
  std::size_t hlen = hdr.header_len();
  if (hlen < dbf::kHeaderSize + dbf::kFieldSize + 1)
    fail("Kopf beschädigt: Kopflänge " + std::to_string(hlen) + " zu klein");
  if (hlen > static_cast<uint64_t>(size)) fail("Kopf beschädigt: Kopflänge größer als die Datei");
  std::string head(hlen, '\0');
  if (file_->read_at(0, head.data(), hlen) != static_cast<int64_t>(hlen))
    fail(os_reason("Lesefehler", errno));

  std::size_t pos = dbf::kHeaderSize;
  std::size_t reclen = 1;
  for (;;) {
    if (pos < hlen && head[pos] == dbf::kFieldEnd) break;
    if (pos + dbf::kFieldSize > hlen) fail("Kopf beschädigt: Ende der Feldliste (0Dh) fehlt");
    dbf::Field f;
    std::string why = dbf::decode_field(head.data() + pos, f.info);
    if (!why.empty())
      fail("Kopf beschädigt: Feld " + std::to_string(fields_.size() + 1) + ": " + why);
    for (const auto& g : fields_)
      if (g.info.name == f.info.name) fail("Kopf beschädigt: Feld " + f.info.name + " doppelt");
    f.offset = reclen - 1;
    reclen += static_cast<std::size_t>(f.info.width);
    fields_.push_back(f);
    pos += dbf::kFieldSize;
  }
  if (fields_.empty()) fail("Kopf beschädigt: keine Felder");
  if (hdr.record_len() < reclen)
    fail("Kopf beschädigt: Satzlänge " + std::to_string(hdr.record_len()) +
         " passt nicht zu den Feldern (" + std::to_string(reclen) + ")");
  header_len_ = hlen;
  reclen_ = hdr.record_len();
  cp_ = dbf::code_page(hdr.lang());

  uint64_t whole = (static_cast<uint64_t>(size) - hlen) / reclen_;
  uint32_t count = hdr.count();
  if (count > whole)
    fail("Kopf beschädigt: " + std::to_string(count) +
         " Sätze angegeben, die Datei hat Platz für " + std::to_string(whole));
  // Records written past the count (the writer ended before its header was
  // updated) count as long as they start like records.
  uint32_t more = 0;
  uint64_t last = std::min<uint64_t>(whole, UINT32_MAX - 1);
  std::size_t per = std::max<std::size_t>(1, block_bytes_ / reclen_);
  for (uint64_t n = count + 1ULL; n <= last;) {
    std::size_t k = static_cast<std::size_t>(std::min<uint64_t>(per, last - n + 1));
    buf_.resize(k * reclen_);
    if (file_->read_at(offset(n), buf_.data(), buf_.size()) != static_cast<int64_t>(buf_.size()))
      break;
    std::size_t i = 0;
    while (i < k && (buf_[i * reclen_] == dbf::kLive || buf_[i * reclen_] == dbf::kDeleted)) ++i;
    more += static_cast<uint32_t>(i);
    if (i < k) break;
    n += k;
  }
  count_ = count + more;
  buf_.clear();
}

bool TableScan::next() {
  for (;;) {
    if (in_block_ == block_recs_) {
      uint32_t n = block_first_ + static_cast<uint32_t>(block_recs_);
      if (n > count_) {
        rec_ = {};
        return false;
      }
      std::size_t per = std::max<std::size_t>(1, block_bytes_ / reclen_);
      std::size_t k = std::min<std::size_t>(per, count_ - n + 1);
      buf_.resize(k * reclen_);
      int64_t got = file_->read_at(offset(n), buf_.data(), buf_.size());
      if (got < 0) fail(os_reason("Lesefehler", errno));
      if (static_cast<std::size_t>(got) != buf_.size()) {
        uint32_t short_rec = n + static_cast<uint32_t>(static_cast<std::size_t>(got) / reclen_);
        fail("Satz " + std::to_string(short_rec) + " unvollständig");
      }
      block_first_ = n;
      block_recs_ = k;
      in_block_ = 0;
    }
    std::size_t i = in_block_++;
    rec_ = std::string_view(buf_.data() + i * reclen_, reclen_);
    recno_ = block_first_ + static_cast<uint32_t>(i);
    if (skip_deleted_ && rec_[0] == dbf::kDeleted) continue;
    return true;
  }
}

std::optional<ScanField> TableScan::field(std::string_view name) const {
  std::string n = text::upper(text::trim(name));
  for (const auto& f : fields_)
    if (f.info.name == n)
      return ScanField{1 + f.offset, static_cast<std::size_t>(f.info.width), f.info.type,
                       f.info.decimals};
  return std::nullopt;
}

std::string_view TableScan::text(const ScanField& f, std::string& scratch) const {
  std::string_view r = raw(f);
  if (!cp_) return r;
  scratch.assign(r);
  for (char& c : scratch) c = static_cast<char>(cp_->to437[static_cast<unsigned char>(c)]);
  return scratch;
}

double TableScan::number(std::string_view raw) {
  while (!raw.empty() && raw.front() == ' ') raw.remove_prefix(1);
  while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
  if (raw.empty()) return 0;
  char buf[512];  // widths are one byte
  if (raw.size() >= sizeof buf) return 0;
  raw.copy(buf, raw.size());
  buf[raw.size()] = '\0';
  char* end = nullptr;
  double n = std::strtod(buf, &end);
  return end == buf || *end != '\0' ? 0 : n;  // overflow marks or garbage
}

Value TableScan::value(const ScanField& f) const {
  std::string_view r = raw(f);
  switch (f.type) {
    case 'N':
      return Value::number(number(r), static_cast<int>(f.width), f.decimals);
    case 'D':
      return Value(date(r));
    case 'L': {
      char c = r.empty() ? ' ' : r[0];
      return Value(c == 'T' || c == 't' || c == 'Y' || c == 'y');
    }
    case 'C': {
      std::string scratch;
      return Value(std::string(text(f, scratch)));
    }
    default:
      return Value(std::string(r));
  }
}

}  // namespace kw
