// Keeping a picture as a file: the name proposed for it, and the write that leaves either the
// whole file or none.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <span>
#include <string>

/// `camview-<address>-<yyyymmdd-hhmmss>.jpg` for a picture fetched from `address` (as typed) at
/// `fetched` (local time). Characters a file name should not carry (a '/', the ':' and '%' of
/// an IPv6 address, brackets, blanks, control characters) become '_'.
QString ProposedPictureName(const std::string& address, const QDateTime& fetched);

/// Writes `bytes` to `path` as they are: to a new file in the same folder, flushed to the disk
/// and then renamed over `path`, so that a failure (a full disk, a folder that refuses it)
/// leaves `path` as it was and no other file. A file replaced keeps its permissions. Raises an Exception naming the
/// file and the system's reason.
void SavePictureFile(const QString& path, std::span<const std::uint8_t> bytes);
