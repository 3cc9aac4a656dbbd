#include "picture/picture_file.h"

#include "platform/exception.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString ProposedPictureName(const std::string& address, const QDateTime& fetched) {
    QString host = QString::fromStdString(address);
    if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
    for (QChar& c : host)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("/\\:%[]*?\"<>| ").contains(c)) c = '_';
    if (host.isEmpty()) host = QStringLiteral("camera");
    return QStringLiteral("camview-%1-%2.jpg").arg(host, fetched.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

namespace {

[[noreturn]] void CannotSave(const QString& path, int error) {
    throw Exception("Cannot save the picture to " + path.toStdString() + ": " + std::strerror(error));
}

// The mode a new file gets (read and write for all, less the umask), or the one the file it
// replaces has.
mode_t ModeFor(const QByteArray& path) {
    struct stat existing {};
    if (stat(path.constData(), &existing) == 0) return existing.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void SavePictureFile(const QString& path, std::span<const std::uint8_t> bytes) {
    const QByteArray target = QFile::encodeName(path);
    const QFileInfo info(path);
    // A hidden name beside the target, in the same folder: the rename below is then atomic.
    QByteArray temporary = QFile::encodeName(info.dir().filePath("." + info.fileName() + ".XXXXXX"));
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) CannotSave(path, errno);
    auto fail = [&](int error) {
        close(fd);
        unlink(temporary.constData());
        CannotSave(path, error);
    };
    if (fchmod(fd, ModeFor(target)) != 0) fail(errno);
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? errno : ENOSPC);
        done += std::size_t(n);
    }
    // On the disk before the rename, so that a crash leaves the old file or the whole new one.
    if (fsync(fd) != 0) fail(errno);
    if (close(fd) != 0) {
        const int error = errno;
        unlink(temporary.constData());
        CannotSave(path, error);
    }
    if (rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        unlink(temporary.constData());
        CannotSave(path, error);
    }
}
