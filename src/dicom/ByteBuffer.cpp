/*
 * Gives file bytes and bytes already in memory one immutable form, backed by a mapping, a vector
 * or a malloc block. Opening goes through OpenFile, which admits only regular files and records
 * their size; readFileStart then maps a large file on a fixed disk and falls back to readAll
 * otherwise, also when the mapping fails. The destructor releases whichever storage was used, so
 * the fields that describe it must be set together.
 */
#include "dicom/ByteBuffer.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <string>

#include "core/ImportError.h"

namespace cardenor {

namespace {

// Files below this size are read: a mapping costs more than the copy.
constexpr std::size_t mapThreshold = 64 * 1024;

std::string errorText(int error)
{
    char buffer[256];
    // GNU strerror_r returns the text, which may not be in buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

// Picks the exception type from the error number, so a caller can tell a system shortage from a
// file that is at fault. It never returns, so the checks that call it need no other branch.
[[noreturn]] void fail(int error)
{
    const std::string sentence = "The file could not be read (" + errorText(error) + ").";
    if (SystemShortage::isShortage(error)) throw SystemShortage(sentence, errorText(error));
    throw ImportError(sentence);
}

std::string readSmallTextFile(const std::string& path)
{
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// A block device is fixed when neither it nor its parent disk is flagged
// removable and it does not hang off a USB bus.
bool isFixedBlockDevice(dev_t device)
{
    // Device 8:1 gives /sys/dev/block/8:1, a symbolic link; resolving it yields the device's place
    // in the bus tree, where a USB parent shows in the path.
    const std::string base = "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(base, error);
    // A device that cannot be resolved counts as not fixed, which costs a copy instead of a
    // mapping.
    if (error) return false;
    if (real.string().find("/usb") != std::string::npos) return false;
    if (readSmallTextFile(real / "removable") == "1") return false;
    // A partition has no removable flag of its own; the flag belongs to the disk one folder up.
    if (std::filesystem::exists(real / "partition", error) && readSmallTextFile(real.parent_path() / "removable") == "1")
        return false;
    return true;
}

bool isLocalFixedDisk(int fd, const struct stat& info)
{
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
        return true;  // memory or a container's own layers
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case 0x2FC12FC1:  // zfs
        break;
    default:
        return false;  // network, FUSE, FAT and exFAT media, optical discs
    }
    // Btrfs and ZFS report anonymous device numbers; their pools are fixed disks.
    if (major(info.st_dev) == 0) return true;

    // The sysfs lookup runs once per device number and its answer lasts for the life of the
    // process. The lock is held during the lookup too, so two threads do not repeat it.
    static std::mutex mutex;
    static std::map<dev_t, bool> known;
    std::lock_guard lock(mutex);
    auto found = known.find(info.st_dev);
    if (found == known.end()) found = known.emplace(info.st_dev, isFixedBlockDevice(info.st_dev)).first;
    return found->second;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

namespace {

// An open regular file and its size.
struct OpenFile {
    // As a finished member it is destroyed even when the constructor below throws, so a failed
    // check does not leak the descriptor.
    FileDescriptor file;
    struct stat info {};

    explicit OpenFile(const std::filesystem::path& path) : file(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (file.get() < 0) fail(errno);
        if (fstat(file.get(), &info) != 0) fail(errno);
        // fstat succeeded, so errno says nothing here; folders, pipes and devices alike are
        // reported with EISDIR.
        if (!S_ISREG(info.st_mode)) fail(EISDIR);
    }
};

// Reads up to the smaller of `limit` and the size recorded at opening; bytes appended later are
// left out. Each pread names its position, so a short read simply goes on at `done`.
void readAll(const OpenFile& open, std::vector<std::uint8_t>& bytes,
             std::size_t limit = std::numeric_limits<std::size_t>::max())
{
    const auto size = std::min(std::size_t(open.info.st_size), limit);
    bytes.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(open.file.get(), bytes.data() + done, size - done, off_t(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        if (got == 0) break;  // the file shrank while being read
        done += std::size_t(got);
    }
    // Drops the unfilled tail when the file ended early: 1000 bytes expected and 600 read leave
    // 600.
    bytes.resize(done);
}

}  // namespace

std::shared_ptr<const ByteBuffer> ByteBuffer::readFile(const std::filesystem::path& path)
{
    return readFileStart(path, std::numeric_limits<std::size_t>::max());
}

std::shared_ptr<const ByteBuffer> ByteBuffer::readFileStart(const std::filesystem::path& path, std::size_t limit)
{
    const OpenFile open(path);
    const auto size = std::size_t(open.info.st_size);
    std::shared_ptr<ByteBuffer> buffer(new ByteBuffer);
    // `limit` plays no part in a mapping: the whole file is mapped and truncated_ stays false.
    if (size >= mapThreshold && isLocalFixedDisk(open.file.get(), open.info)) {
        void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, open.file.get(), 0);
        if (address != MAP_FAILED) {
            buffer->data_ = static_cast<const std::uint8_t*>(address);
            buffer->size_ = size;
            buffer->mapped_ = true;
            return buffer;
        }
    }
    readAll(open, buffer->owned_, limit);
    // Taken only once the vector has its final size, since a later resize could move the bytes.
    buffer->data_ = buffer->owned_.data();
    buffer->size_ = buffer->owned_.size();
    buffer->truncated_ = size > limit;
    return buffer;
}

void ByteBuffer::readFileInto(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes)
{
    readAll(OpenFile(path), bytes);
}

std::shared_ptr<const ByteBuffer> ByteBuffer::adopt(std::vector<std::uint8_t> bytes)
{
    std::shared_ptr<ByteBuffer> buffer(new ByteBuffer);
    buffer->owned_ = std::move(bytes);
    // Must follow the move, so that the pointer refers to the vector this buffer keeps alive.
    buffer->data_ = buffer->owned_.data();
    buffer->size_ = buffer->owned_.size();
    return buffer;
}

std::shared_ptr<const ByteBuffer> ByteBuffer::copyOf(ByteSpan bytes)
{
    return adopt(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::shared_ptr<const ByteBuffer> ByteBuffer::adoptMallocBlock(std::uint8_t* data, std::size_t size)
{
    std::shared_ptr<ByteBuffer> buffer(new ByteBuffer);
    buffer->mallocBlock_ = data;
    buffer->data_ = data;
    buffer->size_ = size;
    return buffer;
}

ByteBuffer::~ByteBuffer()
{
    // munmap needs the address and length that mmap was given, so neither may change after
    // mapping. For the other kinds of storage mapped_ is false, and free ignores a null
    // mallocBlock_.
    if (mapped_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
    std::free(mallocBlock_);
}

}  // namespace cardenor
