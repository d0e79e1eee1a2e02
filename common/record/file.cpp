// The file layer: a unit's file on the platform, its buffers, files replaced whole.
#include "record/file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "fixed_text.h"
#include "record/status.h"

namespace rec {

namespace {

constexpr std::size_t kReadChunk = std::size_t{1} << 20;
constexpr std::size_t kFlushThreshold = std::size_t{1} << 20;

// The failure number of a platform error met while opening a file.
int open_failure(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return kFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kPermissionDenied;
    case ENAMETOOLONG:
    case EINVAL: return kFileNameError;
    default: return kOpenFailure;
  }
}

bool regular_file(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// A part of a temporary file's name that no other run picks at the same time.
unsigned random_part() {
  unsigned r = 0;
  if (::getrandom(&r, sizeof r, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof r)) return r;
  static unsigned counter = 0;
  return static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()) ^ ++counter;
}

// Gives a new file the owner and group of the file that it replaces, as far
// as this user may: else at least the group (one that the user belongs to);
// else the file stays the user's own.
void keep_owner(int fd, uid_t owner, gid_t group) {
  if (::fchown(fd, owner, group) == 0) return;
  if (::fchown(fd, static_cast<uid_t>(-1), group) == 0) return;
}

// Makes a rename durable: the directory entry is written out as well.
void sync_directory_of(const std::string& name) {
  const int fd = ::open(directory_of(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string platform_name(std::string_view name) {
  std::string s(tarvello::trim_right(name));
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t k = ::write(fd, bytes.data(), bytes.size());
    if (k < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(k));
  }
  return true;
}

std::string link_target(const std::string& name) {
  std::string current = name;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    char target[PATH_MAX];
    const ssize_t k = ::readlink(current.c_str(), target, sizeof target);
    if (k <= 0 || static_cast<std::size_t>(k) == sizeof target) return current;
    std::string next(target, static_cast<std::size_t>(k));
    const std::string::size_type slash = current.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next = current.substr(0, slash + 1) + next;
    current = std::move(next);
  }
  return current;  // a loop of links: the open of this name fails
}

std::string directory_of(const std::string& name) {
  const std::string::size_type slash = name.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

std::string base_name_of(const std::string& name) {
  const std::string::size_type slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string temp_prefix(const std::string& name) {
  return name + std::string(kTempInfix) + std::to_string(::getpid()) + ".";
}

int UnitFile::open(const std::string& name, Mode mode, bool read_only, std::unique_ptr<UnitFile>& file) {
  if (name.empty()) return kFileNotFound;
  if (name.find('\0') != std::string::npos) return kFileNameError;
  std::unique_ptr<UnitFile> f(new UnitFile);

  struct stat st {};
  const bool present = ::stat(name.c_str(), &st) == 0;
  if (mode == Mode::Existing && !present) return open_failure(errno);
  // A directory is no file to replace, nor one to read only. Nor is a FIFO,
  // a socket or a device a file to replace: it is not opened, so that
  // nothing waits for a FIFO's other end.
  if (present && S_ISDIR(st.st_mode) && (mode == Mode::ReplaceWhole || read_only)) return open_failure(EISDIR);
  if (present && !S_ISREG(st.st_mode) && mode == Mode::ReplaceWhole) return kOpenFailure;
  if (mode == Mode::ReplaceWhole) {
    f->replace_ = true;
    // A name that is a symbolic link has the file it points to replaced, or
    // made when it does not exist yet: the link stays.
    f->target_ = link_target(name);
    if (present) {
      // O_NONBLOCK: whatever took the name since it was looked at is not
      // waited for, and only a regular file is taken.
      f->fd_ = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (f->fd_ < 0) return open_failure(errno);
      if (!regular_file(f->fd_)) return kOpenFailure;
      f->mode_ = st.st_mode & 07777;
      f->owner_ = st.st_uid;
      f->group_ = st.st_gid;
      // Only a user who may write the file itself may replace it, although
      // the directory would let any user who may write there do so. The
      // file is still read; its first write is refused.
      f->writable_ = ::access(name.c_str(), W_OK) == 0;
    } else {
      // The temporary file is made at once, so that a place where the file
      // cannot be made fails the open itself.
      f->target_missing_ = true;
      if (const int st_temp = f->create_temp(); st_temp != 0) return st_temp;
    }
  } else if (read_only) {
    f->fd_ = ::open(name.c_str(), O_RDONLY | (present ? 0 : O_CREAT) | O_CLOEXEC, 0666);
    f->writable_ = false;
  } else {
    f->fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (f->fd_ < 0 && (errno == EACCES || errno == EROFS) && present) {
      f->fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
      f->writable_ = false;
    }
    if (f->fd_ < 0) return open_failure(errno);
  }
  struct stat opened {};
  if (f->fd_ >= 0 && ::fstat(f->fd_, &opened) == 0 && S_ISREG(opened.st_mode)) f->read_limit_ = opened.st_size;
  if (mode == Mode::Append) {
    f->append_ = true;
    f->append_name_ = name;
    f->eof_ = true;
  }
  file = std::move(f);
  return 0;
}

// Stands at the end of the file as it is now, as if every record had been
// read: the write follows the last line, which gets its line end first when
// it has none. Only the last byte is read. A device is written as it is.
int UnitFile::position_at_end() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  append_from_ = consumed_ = st.st_size;
  unterminated_ = false;
  if (consumed_ == 0) return 0;
  char last = 0;
  ssize_t k = 0;
  do {
    k = ::pread(fd_, &last, 1, consumed_ - 1);
  } while (k < 0 && errno == EINTR);
  if (k != 1) return kReadError;
  unterminated_ = last != '\n';
  return 0;
}

// Makes the temporary file of a file being replaced whole: a new file
// (O_EXCL) under a name of this run's own, never one that another run writes
// or a link to elsewhere.
int UnitFile::create_temp() {
  const std::string prefix = temp_prefix(target_);
  for (int tries = 0;; ++tries) {
    char random[16];
    std::snprintf(random, sizeof random, "%08x", random_part());
    temp_ = prefix + random + std::string(kTempSuffix);
    temp_fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (temp_fd_ >= 0) return 0;
    if (errno != EEXIST || tries == 100) return open_failure(errno);
  }
}

std::unique_ptr<UnitFile> UnitFile::console() {
  std::unique_ptr<UnitFile> f(new UnitFile);
  f->fd_ = STDOUT_FILENO;
  f->console_ = true;
  f->written_ = true;
  return f;
}

UnitFile::~UnitFile() {
  // A file still open here is dropped without a report: nothing more is written.
  if (fd_ >= 0 && !console_) ::close(fd_);
  if (temp_fd_ >= 0) {
    ::close(temp_fd_);
    ::unlink(temp_.c_str());
  }
}

bool UnitFile::refill() {
  if (eof_ || fd_ < 0) {
    eof_ = true;
    return false;
  }
  if (begin_ > 0) {
    std::memmove(in_.data(), in_.data() + begin_, filled_ - begin_);
    in_offset_ += static_cast<off_t>(begin_);
    filled_ -= begin_;
    begin_ = 0;
  }
  // A chunk at a time, and no more than what is left of a regular file: a
  // reader of the few lines that an append added gets a buffer of their size.
  std::size_t room = kReadChunk;
  if (read_limit_ >= 0) {
    const off_t left = read_limit_ - (in_offset_ + static_cast<off_t>(filled_));
    if (left <= 0) {
      eof_ = true;
      return false;
    }
    if (static_cast<std::size_t>(left) < room) room = static_cast<std::size_t>(left);
  }
  if (in_.size() < filled_ + room) in_.resize(filled_ + room);
  for (;;) {
    // A regular file is read at the offset of the buffer's end, so that
    // readers of one open file keep their own places.
    const off_t at = in_offset_ + static_cast<off_t>(filled_);
    const ssize_t k = read_limit_ >= 0 ? ::pread(fd_, in_.data() + filled_, room, at)
                                       : ::read(fd_, in_.data() + filled_, room);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) throw TransferFailure{kReadError};
    if (k == 0) {
      eof_ = true;
      return false;
    }
    filled_ += static_cast<std::size_t>(k);
    return true;
  }
}

bool UnitFile::next(std::string_view& record) {
  if (written_) return false;
  pass_over_pieces();
  return cut(record);
}

bool UnitFile::more(std::string_view& piece) {
  if (!in_piece_) return false;
  if (cut(piece)) return true;
  // The file ended right after the last piece: a last line without LF.
  in_piece_ = false;
  unterminated_ = true;
  return false;
}

void UnitFile::pass_over_pieces() {
  std::string_view rest;
  while (more(rest)) {
  }
}

// The next record: the bytes up to the next LF, without the CR bytes just
// before it, or up to the end of the file. A reader that takes records in
// pieces gets one piece of at most a chunk (and the CR bytes at its end)
// at a time, the first of them here, the rest through more().
bool UnitFile::cut(std::string_view& record) {
  std::size_t scanned = begin_;
  for (;;) {
    const char* base = in_.data();
    const void* lf = std::memchr(base + scanned, '\n', filled_ - scanned);
    if (lf != nullptr) {
      const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(lf) - base);
      std::size_t stop = end;
      while (stop > begin_ && base[stop - 1] == '\r') --stop;  // CR bytes just before the LF
      record = std::string_view(base + begin_, stop - begin_);
      begin_ = end + 1;
      consumed_ = in_offset_ + static_cast<off_t>(begin_);
      unterminated_ = false;
      in_piece_ = false;
      return true;
    }
    if (in_pieces_ && filled_ - begin_ >= kReadChunk) {
      // CR bytes at the end of a piece wait: an LF may follow them.
      std::size_t stop = filled_;
      while (stop > begin_ && base[stop - 1] == '\r') --stop;
      if (stop > begin_) {
        record = std::string_view(base + begin_, stop - begin_);
        begin_ = stop;
        consumed_ = in_offset_ + static_cast<off_t>(begin_);
        in_piece_ = true;
        return true;
      }
    }
    const std::size_t old_begin = begin_;
    scanned = filled_;
    if (!refill()) {
      if (begin_ == filled_) return false;
      // A last line without LF is a record.
      record = std::string_view(in_.data() + begin_, filled_ - begin_);
      begin_ = filled_;
      consumed_ = in_offset_ + static_cast<off_t>(begin_);
      unterminated_ = true;
      in_piece_ = false;
      return true;
    }
    scanned -= old_begin - begin_;
  }
}

bool UnitFile::at_end() {
  if (written_) return true;
  pass_over_pieces();
  if (begin_ < filled_) return false;
  return !refill();
}

bool UnitFile::identity(Identity& id) const {
  struct stat st {};
  if (fd_ < 0 || console_ || read_limit_ < 0 || ::fstat(fd_, &st) != 0) return false;
  id = {st.st_dev, st.st_ino, read_limit_};
  return true;
}

std::unique_ptr<UnitFile> UnitFile::records_from(off_t offset) const {
  if (read_limit_ < 0) return nullptr;
  std::unique_ptr<UnitFile> reader(new UnitFile);
  reader->fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (reader->fd_ < 0) return nullptr;
  reader->writable_ = false;
  reader->read_limit_ = read_limit_;
  reader->in_offset_ = reader->consumed_ = offset;
  reader->in_pieces_ = true;
  return reader;
}

int UnitFile::start_writing() {
  if (!writable_) return kPermissionDenied;
  if (replace_) {
    if (temp_fd_ < 0) {
      if (const int st = create_temp(); st != 0) return st;
      // The new file keeps the owner, group and permissions of the one it
      // replaces; the permissions last, as a change of owner may clear them.
      keep_owner(temp_fd_, owner_, group_);
      ::fchmod(temp_fd_, mode_);
      // It starts with what has been read: the records before the first write.
      out_.resize(static_cast<std::size_t>(consumed_));
      std::size_t got = 0;
      while (got < out_.size()) {
        const ssize_t k = ::pread(fd_, out_.data() + got, out_.size() - got, static_cast<off_t>(got));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
          out_.clear();
          return kReadError;
        }
        got += static_cast<std::size_t>(k);
      }
    }
  } else {
    if (append_) {
      if (const int st = position_at_end(); st != 0) return st;
    }
    // Only a regular file has an end to move; a device such as /dev/null
    // or /dev/full is written as it is.
    struct stat st {};
    const bool regular = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    if (regular && (::ftruncate(fd_, consumed_) != 0 || ::lseek(fd_, consumed_, SEEK_SET) < 0)) return kWriteError;
  }
  if (unterminated_) out_ += "\r\n";
  written_ = true;
  in_.clear();
  in_.shrink_to_fit();
  begin_ = filled_ = 0;
  return 0;
}

std::string* UnitFile::begin_write(int& status) {
  status = written_ ? 0 : start_writing();
  return status == 0 ? &out_ : nullptr;
}

int UnitFile::write_out() {
  const int fd = replace_ ? temp_fd_ : fd_;
  const bool ok = write_all(fd, out_);
  if (ok && replace_) {
    // A file being replaced whole is made durable at its close. Its bytes are
    // sent on their way to the disk as they are written out, so that the
    // close waits only for the last of them.
    ::sync_file_range(temp_fd_, flushed_, static_cast<off_t>(out_.size()), SYNC_FILE_RANGE_WRITE);
    flushed_ += static_cast<off_t>(out_.size());
  }
  out_.clear();
  if (!ok) cut_back();
  return ok ? 0 : kWriteError;
}

// An append that cannot be written whole is taken back: the file is cut to
// where the append began, so that no part of a line is left in it, and a
// later write starts the append anew (with the line end that the last line
// may need).
void UnitFile::cut_back() {
  if (append_from_ < 0) return;
  const bool cut = fd_ >= 0 ? ::ftruncate(fd_, append_from_) == 0 : ::truncate(append_name_.c_str(), append_from_) == 0;
  if (cut && fd_ >= 0) ::lseek(fd_, append_from_, SEEK_SET);
  written_ = false;
}

int UnitFile::end_write() { return out_.size() < kFlushThreshold ? 0 : write_out(); }

int UnitFile::flush() { return out_.empty() ? 0 : write_out(); }

int UnitFile::close(bool commit) {
  int status = flush();
  out_.clear();
  if (console_) return status;
  if (replace_) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (temp_fd_ >= 0) {
      const bool keep = commit && status == 0 && (written_ || target_missing_);
      if (keep && ::fsync(temp_fd_) != 0) status = kWriteError;
      if (::close(temp_fd_) != 0 && status == 0) status = kWriteError;
      temp_fd_ = -1;
      if (keep && status == 0 && ::rename(temp_.c_str(), target_.c_str()) == 0) {
        sync_directory_of(target_);
      } else {
        // A rename that fails is no write that failed: the file written is
        // whole, only putting it in place under its name was refused.
        if (keep && status == 0) status = kOpenFailure;
        ::unlink(temp_.c_str());
      }
    }
  } else if (fd_ >= 0) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && status == 0) {
      // The close reports a write that failed: an append is cut back by name.
      status = kWriteError;
      if (written_) cut_back();
    }
  }
  return status;
}

}  // namespace rec
