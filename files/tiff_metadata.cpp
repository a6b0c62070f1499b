// SPDX-License-Identifier: MIT
#include "files/tiff_metadata.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>

#include "files/tiff_tags.h"

namespace rfx {

namespace {

using namespace tiff;

// The tags of a picture's first directory that describe it rather than its
// pixels: they travel between a TIFF file's directory and EXIF.
constexpr std::uint16_t kDescriptive[] = {kImageDescription, kMake,   kModel,    kSoftware,
                                          kDateTime,         kArtist, kCopyright};

bool IsDescriptive(std::uint16_t tag) {
  return std::find(std::begin(kDescriptive), std::end(kDescriptive), tag) != std::end(kDescriptive);
}

bool IsDirectoryPointer(std::uint16_t tag) {
  return tag == kExifDirectory || tag == kGpsDirectory || tag == kInteroperabilityDirectory;
}

// Bytes of one value of a field type, and of the numbers it is made of (a
// rational is two 32-bit numbers); 0 for a type we do not know.
int TypeBytes(std::uint16_t type) {
  switch (type) {
    case kByte:
    case kAscii:
    case kSignedByte:
    case kUndefined:
      return 1;
    case kShort:
    case kSignedShort:
      return 2;
    case kLong:
    case kSignedLong:
    case kFloat:
    case kDirectory:
      return 4;
    case kRational:
    case kSignedRational:
    case kDouble:
      return 8;
    default:
      return 0;
  }
}
int NumberBytes(std::uint16_t type) {
  return type == kRational || type == kSignedRational ? 4 : TypeBytes(type);
}

constexpr std::size_t kMostEntries = 4096;
constexpr int kMostDepth = 3;
// Every directory a block or file gives up, the Exif, GPS and
// interoperability ones with the first: a few in a camera's file. Past
// these the rest is left out, so that a file of directories pointing to
// each other costs no more than a photograph's.
constexpr int kMostDirectories = 16;
// All the bytes read from one block or file, directories and values
// together, whether the read succeeds or not: at most twice what it holds
// (values may share bytes, copies may not multiply them), a megabyte more
// for a small block, and never past 64 MB.
constexpr std::uint64_t kMostReadBytes = 64 << 20;
std::uint64_t ReadBudget(std::uint64_t size) {
  return std::min(kMostReadBytes, 2 * std::min(size, kMostReadBytes) + (1 << 20));
}

// A field with its values in little-endian order.
struct Field {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::vector<std::uint8_t> value;
};

// A TIFF structure being read, in either byte order.
class Reader {
 public:
  Reader(std::uint64_t size, const ReadAt& read)
      : size_(size), read_(read), budget_(ReadBudget(size)) {}

  // The first directory's offset, from the header; 0 for no classic TIFF.
  std::uint32_t Open() {
    std::uint8_t header[8];
    if (size_ < 8 || !read_(0, 8, header)) return 0;
    if (header[0] == 'I' && header[1] == 'I')
      bigEndian_ = false;
    else if (header[0] == 'M' && header[1] == 'M')
      bigEndian_ = true;
    else
      return 0;
    if (Number(header + 2, 2) != 42) return 0;
    return static_cast<std::uint32_t>(Number(header + 4, 4));
  }

  // The fields of the directory at offset that keep says to keep, their
  // values turned little-endian. False when the directory cannot be read.
  template <class Keep>
  bool Directory(std::uint32_t offset, Keep keep, std::vector<Field>& fields) {
    if (directories_ >= kMostDirectories) return false;
    ++directories_;
    std::uint8_t countBytes[2];
    if (offset < 8 || !Read(offset, 2, countBytes)) return false;
    const std::size_t count = static_cast<std::size_t>(Number(countBytes, 2));
    if (count > kMostEntries) return false;
    std::vector<std::uint8_t> entries(12 * count);
    if (!Read(std::uint64_t{offset} + 2, entries.size(), entries.data())) return false;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* entry = &entries[12 * i];
      Field field;
      field.tag = static_cast<std::uint16_t>(Number(entry, 2));
      field.type = static_cast<std::uint16_t>(Number(entry + 2, 2));
      field.count = static_cast<std::uint32_t>(Number(entry + 4, 4));
      const int bytes = TypeBytes(field.type);
      if (bytes == 0 || !keep(field.tag)) continue;
      const std::uint64_t size = std::uint64_t{field.count} * bytes;
      if (size <= 4) {
        field.value.assign(entry + 8, entry + 8 + size);
      } else {
        // The count is the file's word: the bytes must be there, and the
        // budget must allow them, before anything is made for them.
        const std::uint64_t at = Number(entry + 8, 4);
        if (!Holds(at, size) || !Charge(size)) continue;
        field.value.resize(size);
        if (!read_(at, size, field.value.data())) continue;
      }
      if (bigEndian_) {
        const int n = NumberBytes(field.type);
        for (std::size_t at = 0; at + n <= size; at += n)
          std::reverse(field.value.begin() + at, field.value.begin() + at + n);
      }
      fields.push_back(std::move(field));
    }
    return true;
  }

  bool Visit(std::uint32_t offset) { return visited_.insert(offset).second; }
  bool BigEndian() const { return bigEndian_; }

 private:
  std::uint64_t Number(const std::uint8_t* p, int bytes) const {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
      v |= std::uint64_t{p[bigEndian_ ? bytes - 1 - i : i]} << (8 * i);
    return v;
  }

  // The file holds size bytes at offset.
  bool Holds(std::uint64_t offset, std::uint64_t size) const {
    return offset <= size_ && size_ - offset >= size;
  }

  // Takes size bytes from the budget; false, taking nothing, when it has
  // not that many left.
  bool Charge(std::uint64_t size) {
    if (size > budget_ - spent_) return false;
    spent_ += size;
    return true;
  }

  // A read of a directory's parts, charged whether it succeeds or not.
  bool Read(std::uint64_t offset, std::size_t size, std::uint8_t* out) {
    return Holds(offset, size) && Charge(size) && read_(offset, size, out);
  }

  std::uint64_t size_;
  const ReadAt& read_;
  bool bigEndian_ = false;
  std::uint64_t budget_;
  std::uint64_t spent_ = 0;
  int directories_ = 0;
  std::set<std::uint32_t> visited_;
};

std::uint32_t Little32(const std::vector<std::uint8_t>& v, std::size_t at = 0) {
  return std::uint32_t{v[at]} | std::uint32_t{v[at + 1]} << 8 | std::uint32_t{v[at + 2]} << 16 |
         std::uint32_t{v[at + 3]} << 24;
}

void PutLittle(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Appends a little-endian directory of fields (sorted by tag, as TIFF
// wants) and its values to out; its offset, or 0 past what 32 bits reach.
std::uint32_t WriteDirectory(std::vector<Field> fields, std::vector<std::uint8_t>& out) {
  std::sort(fields.begin(), fields.end(),
            [](const Field& a, const Field& b) { return a.tag < b.tag; });
  if (out.size() % 2) out.push_back(0);
  const std::size_t at = out.size();
  out.resize(at + 2 + 12 * fields.size() + 4, 0);
  PutLittle(out, at, fields.size(), 2);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field& field = fields[i];
    const std::size_t entry = at + 2 + 12 * i;
    PutLittle(out, entry, field.tag, 2);
    PutLittle(out, entry + 2, field.type, 2);
    PutLittle(out, entry + 4, field.count, 4);
    if (field.value.size() <= 4) {
      std::copy(field.value.begin(), field.value.end(), out.begin() + entry + 8);
      continue;
    }
    if (out.size() % 2) out.push_back(0);
    PutLittle(out, entry + 8, out.size(), 4);
    out.insert(out.end(), field.value.begin(), field.value.end());
  }
  return out.size() > UINT32_MAX ? 0 : static_cast<std::uint32_t>(at);
}

std::vector<Field> PointToCopies(Reader& in, std::vector<Field> fields, int depth,
                                 std::vector<std::uint8_t>& out);

// Copies the directory at offset, every field, and the directories it
// points to, into out; the copy's offset, or 0 when it cannot be read.
std::uint32_t CopyDirectory(Reader& in, std::uint32_t offset, int depth,
                            std::vector<std::uint8_t>& out) {
  std::vector<Field> fields;
  if (depth > kMostDepth || !in.Visit(offset) ||
      !in.Directory(
          offset, [](std::uint16_t) { return true; }, fields))
    return 0;
  return WriteDirectory(PointToCopies(in, std::move(fields), depth, out), out);
}

// The fields with those that point to directories made to point to copies
// of them in out; one whose directory cannot be read is left out.
std::vector<Field> PointToCopies(Reader& in, std::vector<Field> fields, int depth,
                                 std::vector<std::uint8_t>& out) {
  std::vector<Field> kept;
  for (Field& field : fields) {
    if (IsDirectoryPointer(field.tag)) {
      if ((field.type != kLong && field.type != kDirectory) || field.count != 1) continue;
      const std::uint32_t copy = CopyDirectory(in, Little32(field.value), depth + 1, out);
      if (copy == 0) continue;
      PutLittle(field.value, 0, copy, 4);
    }
    kept.push_back(std::move(field));
  }
  return kept;
}

ReadAt MemoryReader(std::span<const std::uint8_t> bytes) {
  return [bytes](std::uint64_t offset, std::size_t size, std::uint8_t* out) {
    if (offset > bytes.size() || bytes.size() - offset < size) return false;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), size, out);
    return true;
  };
}

double Rational(const Field& field) {
  if (field.type != kRational || field.count < 1) return 0;
  const std::uint32_t num = Little32(field.value), den = Little32(field.value, 4);
  return den == 0 ? 0 : static_cast<double>(num) / den;
}

}  // namespace

PictureMetadata ReadTiffMetadata(std::uint64_t fileSize, const ReadAt& read) {
  PictureMetadata metadata;
  Reader in(fileSize, read);
  const std::uint32_t first = in.Open();
  std::vector<Field> fields;
  if (first == 0 || !in.Visit(first) ||
      !in.Directory(
          first,
          [](std::uint16_t tag) {
            return IsDescriptive(tag) || IsDirectoryPointer(tag) || tag == kOrientation ||
                   tag == kXResolution || tag == kYResolution || tag == kResolutionUnit ||
                   tag == kIccProfile || tag == kXmp || tag == kIptc;
          },
          fields))
    return metadata;
  int unit = 2;  // inches, unless the file says otherwise
  double x = 0, y = 0;
  std::vector<Field> exif;
  for (Field& field : fields) {
    switch (field.tag) {
      case kIccProfile:
        if (field.type == kUndefined || field.type == kByte) metadata.icc = std::move(field.value);
        break;
      case kXmp:
        if (field.type == kUndefined || field.type == kByte) metadata.xmp = std::move(field.value);
        break;
      case kIptc:
        // Bytes, though often typed LONG: those of a big-endian file were
        // turned round four by four, and are turned back.
        if (field.type == kLong && in.BigEndian())
          for (std::size_t at = 0; at + 4 <= field.value.size(); at += 4)
            std::reverse(field.value.begin() + at, field.value.begin() + at + 4);
        if (field.type == kUndefined || field.type == kByte || field.type == kLong)
          metadata.iptc = std::move(field.value);
        break;
      case kXResolution:
        x = Rational(field);
        break;
      case kYResolution:
        y = Rational(field);
        break;
      case kResolutionUnit:
        if (field.type == kShort && field.count >= 1) unit = field.value[0] | field.value[1] << 8;
        break;
      case kOrientation:
        if (field.type == kShort && field.count >= 1) {
          const int value = field.value[0] | field.value[1] << 8;
          metadata.orientation = value >= 1 && value <= 8 ? value : 1;
        }
        exif.push_back(std::move(field));
        break;
      default:
        exif.push_back(std::move(field));
        break;
    }
  }
  const double perInch = unit == 2 ? 1 : unit == 3 ? 2.54 : 0;
  if (perInch > 0 && std::isfinite(x) && x > 0) metadata.xDpi = x * perInch;
  if (perInch > 0 && std::isfinite(y) && y > 0) metadata.yDpi = y * perInch;
  // The EXIF block: a little-endian header, the directories the first one
  // points to, then the first one.
  const bool worthABlock =
      std::any_of(exif.begin(), exif.end(), [](const Field& f) { return f.tag != kOrientation; });
  if (!worthABlock) return metadata;
  std::vector<std::uint8_t> block = {'I', 'I', 42, 0, 0, 0, 0, 0};
  const std::uint32_t directory =
      WriteDirectory(PointToCopies(in, std::move(exif), 0, block), block);
  if (directory == 0) return metadata;
  PutLittle(block, 4, directory, 4);
  metadata.exif = std::move(block);
  return metadata;
}

PictureMetadata ReadTiffMetadata(std::span<const std::uint8_t> file) {
  return ReadTiffMetadata(file.size(), MemoryReader(file));
}

PictureMetadata ReadTiffMetadata(const OpenFile& file) {
  const std::uint64_t fileSize = file.size > 0 ? static_cast<std::uint64_t>(file.size) : 0;
  return ReadTiffMetadata(fileSize, [&](std::uint64_t offset, std::size_t size, std::uint8_t* out) {
    if (offset > fileSize || fileSize - offset < size) return false;
    while (size > 0) {
      const ssize_t n = ::pread(file.fd, out, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      out += n, offset += static_cast<std::uint64_t>(n), size -= static_cast<std::size_t>(n);
    }
    return true;
  });
}

bool AddExifToTiff(std::vector<std::uint8_t>& file, std::span<const std::uint8_t> exif,
                   std::span<const std::uint8_t> iptc) {
  if (file.size() < 8 || file[0] != 'I' || file[1] != 'I') return false;
  const ReadAt readFile = MemoryReader(file);
  Reader ours(file.size(), readFile);
  const std::uint32_t first = ours.Open();
  std::vector<Field> fields;
  if (first == 0 || !ours.Directory(
                        first, [](std::uint16_t) { return true; }, fields))
    return false;
  const ReadAt readBlock = MemoryReader(exif);
  Reader block(exif.size(), readBlock);
  std::vector<Field> added;
  if (!exif.empty()) {
    const std::uint32_t blockFirst = block.Open();
    if (blockFirst == 0 || !block.Visit(blockFirst) ||
        !block.Directory(
            blockFirst,
            [&](std::uint16_t tag) {
              const bool present = std::any_of(fields.begin(), fields.end(),
                                               [&](const Field& f) { return f.tag == tag; });
              return !present &&
                     (IsDescriptive(tag) || tag == kExifDirectory || tag == kGpsDirectory);
            },
            added))
      return false;
  }
  const std::size_t size = file.size();
  for (Field& field : PointToCopies(block, std::move(added), 0, file))
    fields.push_back(std::move(field));
  if (!iptc.empty()) {
    // The records as LONGs, as readers of the tag expect: padded to a
    // whole number of them.
    Field records{kIptc, kLong, static_cast<std::uint32_t>((iptc.size() + 3) / 4), {}};
    records.value.assign(iptc.begin(), iptc.end());
    records.value.resize(4 * std::size_t{records.count}, 0);
    fields.push_back(std::move(records));
  }
  const std::uint32_t directory = WriteDirectory(std::move(fields), file);
  if (directory == 0) {
    file.resize(size);
    return false;
  }
  PutLittle(file, 4, directory, 4);
  return true;
}

}  // namespace rfx
