// dicom_bench DIR [--dump OUTDIR] [--threads N]
//
// Parses and decodes every file under DIR (nested folders, non-DICOM files
// mixed in) on all cores, or on N threads, and prints files per second,
// decoded megabytes per second (frame samples × bytes allocated per
// sample) and the files that failed, with their messages. It never stops at
// a bad file. With --dump it writes every decoded frame as raw
// little-endian uint32 samples to OUTDIR/<relative path>.<frame>.u32 (frames
// from 0) for comparison with another decoder; a native colour frame holds
// its samples interleaved (Columns × Samples per Pixel per row).
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/Failure.h"
#include "core/Parallel.h"
#include "dicom/DICOMReader.h"
#include "dicom/Dataset.h"

using namespace cardenor;
namespace fs = std::filesystem;

namespace {

struct Totals {
    std::atomic<std::size_t> images{0}, frames{0}, withoutPixels{0};
    std::atomic<std::uint64_t> decodedBytes{0};
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> failures;  // message → files
};

void writeSamples(const fs::path& path, const std::vector<std::uint32_t>& samples)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Little-endian on every machine this runs on; written as bytes to say so.
    std::vector<std::uint8_t> bytes(samples.size() * 4);
    for (std::size_t i = 0; i < samples.size(); ++i)
        for (int b = 0; b < 4; ++b) bytes[4 * i + std::size_t(b)] = std::uint8_t(samples[i] >> (8 * b));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void processFile(const fs::path& root, const fs::path& file, const fs::path* dump, Totals& totals)
{
    const Dataset ds = DICOMReader(ByteBuffer::readFile(file)).readDataset();
    if (!ds.contains(tags::pixelData) && ds.compressedFrames().empty()) {
        ++totals.withoutPixels;
        return;
    }
    const int frames = ds.frameCount();
    const int rows = ds.uint16(tags::rows).value_or(0), columns = ds.uint16(tags::columns).value_or(0);
    const int bits = ds.uint16(tags::bitsAllocated).value_or(0), stored = ds.uint16(tags::bitsStored).value_or(0);
    const int samplesPerPixel = ds.uint16(tags::samplesPerPixel).value_or(1);
    // Native colour is read as interleaved samples; the codecs take one component only.
    const int width = ds.syntax().isEncapsulated() ? columns : columns * samplesPerPixel;
    if (std::uint64_t(width) * std::uint64_t(rows) > (std::uint64_t(1) << 28))
        throw Failure("Frame too large for the benchmark");
    for (int k = 0; k < frames; ++k) {
        const std::vector<std::uint32_t> samples = ds.decodeFrame(k, width, rows, bits, stored);
        totals.decodedBytes += std::uint64_t(samples.size()) * std::uint64_t(bits / 8);
        if (dump) {
            const fs::path relative = fs::relative(file, root);
            writeSamples(*dump / (relative.string() + "." + std::to_string(k) + ".u32"), samples);
        }
    }
    totals.frames += std::size_t(frames);
    ++totals.images;
}

}  // namespace

int main(int argc, char** argv)
{
    fs::path root, dump;
    std::size_t threads = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--dump" && i + 1 < argc) dump = argv[++i];
        else if (argument == "--threads" && i + 1 < argc) threads = std::stoul(argv[++i]);
        else if (root.empty() && argument.rfind("--", 0) != 0) root = argument;
        else {
            std::fprintf(stderr, "usage: dicom_bench DIR [--dump OUTDIR] [--threads N]\n");
            return 2;
        }
    }
    if (root.empty()) {
        std::fprintf(stderr, "usage: dicom_bench DIR [--dump OUTDIR] [--threads N]\n");
        return 2;
    }

    std::vector<fs::path> files;
    std::error_code error;
    if (fs::is_regular_file(root, error)) {  // one file: its folder is the root
        files.push_back(root);
        root = root.parent_path();
    } else
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        std::error_code statusError;
        if (it->symlink_status(statusError).type() == fs::file_type::regular) files.push_back(it->path());
    }
    if (error) std::fprintf(stderr, "warning: listing stopped early: %s\n", error.message().c_str());
    std::sort(files.begin(), files.end());

    Totals totals;
    const fs::path* dumpFolder = dump.empty() ? nullptr : &dump;
    const auto start = bench::Clock::now();
    parallelFor(
        files.size(),
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                std::string message;
                try {
                    processFile(root, files[i], dumpFolder, totals);
                    continue;
                } catch (const Failure& e) {
                    message = e.message();
                } catch (const std::exception& e) {
                    message = std::string("unexpected error: ") + e.what();
                }
                std::lock_guard lock(totals.mutex);
                totals.failures[message].push_back(fs::relative(files[i], root).string());
            }
        },
        {.grain = 1, .maxThreads = threads});
    const double seconds = bench::secondsSince(start);

    std::size_t failed = 0;
    for (const auto& [message, names] : totals.failures) failed += names.size();
    const std::size_t used = threads == 0 ? parallelThreadCount() : std::min(threads, parallelThreadCount());
    std::printf("%zu files on %zu threads in %.3f s: %zu images (%zu frames), %zu without pixel data, %zu failed\n",
                files.size(), used, seconds, totals.images.load(), totals.frames.load(), totals.withoutPixels.load(),
                failed);
    std::printf("%.1f files/s, %.1f decoded MB/s\n", double(files.size()) / seconds,
                double(totals.decodedBytes.load()) / 1e6 / seconds);
    for (const auto& [message, names] : totals.failures) {
        std::printf("failed (%zu): %s\n", names.size(), message.c_str());
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i == 8 && names.size() > 9) {
                std::printf("    … and %zu more\n", names.size() - 8);
                break;
            }
            std::printf("    %s\n", names[i].c_str());
        }
    }
    return 0;
}
