#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace cardenor {

using ByteSpan = std::span<const std::uint8_t>;

// One immutable run of bytes: a file mapped into memory, or bytes held in a
// vector. Held by shared pointer; datasets keep the buffer their values
// point into alive.
class ByteBuffer {
public:
    // The whole file: mapped when it lies on a local, fixed disk (a removed
    // medium would fault a mapping), read into memory otherwise. Throws
    // ImportError when the file cannot be opened or read, its kind
    // SystemShortage when the system is out of file descriptors or memory.
    static std::shared_ptr<const ByteBuffer> readFile(const std::filesystem::path& path);
    // As readFile, except that a file read into memory rather than mapped
    // is read only up to `limit` bytes; truncated() then says the file goes
    // on, so that a reader may look at its header before reading it all.
    static std::shared_ptr<const ByteBuffer> readFileStart(const std::filesystem::path& path, std::size_t limit);
    // The whole file read into `bytes`, which is resized to it and keeps its
    // capacity: a buffer used again spares the faults of fresh pages. Throws
    // as readFile.
    static void readFileInto(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes);
    static std::shared_ptr<const ByteBuffer> adopt(std::vector<std::uint8_t> bytes);
    static std::shared_ptr<const ByteBuffer> copyOf(ByteSpan bytes);
    // Takes ownership of a block from malloc or realloc (released with free).
    static std::shared_ptr<const ByteBuffer> adoptMallocBlock(std::uint8_t* data, std::size_t size);

    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer();

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    ByteSpan bytes() const { return {data_, size_}; }
    bool isMapped() const { return mapped_; }
    bool truncated() const { return truncated_; }

private:
    ByteBuffer() = default;

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
    bool truncated_ = false;
    std::vector<std::uint8_t> owned_;
    std::uint8_t* mallocBlock_ = nullptr;
};

}  // namespace cardenor
