// The yardstick for open_bench: DCMTK reading and decoding the pixel data
// of every file in a folder, one file at a time per thread, and holding
// each slice's rescaled values (stored value × slope + intercept, as
// floats) in one block of memory mapped fresh for the run, as a volume's
// voxels are (no grouping, sorting or SUV). Prints the files decoded and
// the seconds taken.
//
//   usage: dcmtk_decode DIR [--threads N]
//
// --threads N confines the process to N processors and decodes with N
// threads (all processors it may use by default). open_vs_dcmtk.sh
// alternates it with open_bench.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>

#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ConfineThreads.h"

namespace {

// The block the rescaled values go to: address space reserved for the run,
// backed by the kernel page by page as the slices are first written.
struct Block {
    float* values = nullptr;
    std::size_t capacity = 0;
    std::atomic<std::size_t> used{0};
};

// The file's pixel data decoded and its rescaled values stored in the
// block; false when it has none.
bool decode(const std::string& path, Block& block)
{
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad()) return false;
    DcmDataset* dataset = file.getDataset();
    if (dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad()) return false;
    const Uint16* pixels = nullptr;
    unsigned long count = 0;
    if (dataset->findAndGetUint16Array(DCM_PixelData, pixels, &count).bad() || !pixels || count == 0) return false;
    Float64 slope = 1, intercept = 0;
    dataset->findAndGetFloat64(DCM_RescaleSlope, slope);
    dataset->findAndGetFloat64(DCM_RescaleIntercept, intercept);
    Uint16 representation = 0;
    dataset->findAndGetUint16(DCM_PixelRepresentation, representation);
    const std::size_t at = block.used.fetch_add(count);
    if (at + count > block.capacity) return false;
    float* out = block.values + at;
    const float a = float(slope), b = float(intercept);
    if (representation == 1)
        for (unsigned long i = 0; i < count; ++i) out[i] = float(Sint16(pixels[i])) * a + b;
    else
        for (unsigned long i = 0; i < count; ++i) out[i] = float(pixels[i]) * a + b;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: dcmtk_decode DIR [--threads N]\n");
        return 2;
    }
    int threads = 0;
    for (int i = 2; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--threads") threads = std::atoi(argv[i + 1]);
    if (threads > 0 && !confineTo(threads)) {
        std::fprintf(stderr, "cannot confine the process to %d processors\n", threads);
        return 1;
    }
    if (threads <= 0) {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        threads = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
    }
    DJDecoderRegistration::registerCodecs();
    DJLSDecoderRegistration::registerCodecs();
    DcmRLEDecoderRegistration::registerCodecs();

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1]))
        if (entry.is_regular_file()) paths.push_back(entry.path().string());
    // 16 GiB of address space, of which only what is written is backed.
    Block block;
    block.capacity = std::size_t(4) << 30;
    void* mapped = ::mmap(nullptr, block.capacity * sizeof(float), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    block.values = static_cast<float*>(mapped);
    std::atomic<std::size_t> next{0}, decoded{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (std::size_t k = next++; k < paths.size(); k = next++)
                if (decode(paths[k], block)) ++decoded;
        });
    for (std::thread& worker : workers) worker.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu of %zu files decoded with %d threads in %.3f s\n", decoded.load(), paths.size(), threads, seconds);
    return 0;
}
