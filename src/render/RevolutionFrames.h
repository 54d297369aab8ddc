#pragma once

#include <QImage>

#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <utility>

#include "render/GPUParameters.h"

namespace cardenor {

// The frames a turning projection pane has shown, by angle, replayed while
// nothing else about the picture changes: a still study whose MIP turns
// costs no rendering after its first revolution. Frames are kept in a
// compact form (8-bit grey where the picture is grey, 24-bit colour
// otherwise) and all caches of the process together hold at most
// `byteBound` bytes; once full, a cache keeps what it has and stores no
// more (dropping old frames would drop exactly the next one a turn needs).
// Main thread.
namespace revolution {

inline constexpr std::size_t byteBound = std::size_t(128) << 20;

// Bytes held by all caches of the process.
std::size_t bytesHeld();
// The compact copy of a frame: grey frames as 8 bits per pixel.
QImage compactFrame(const QImage& frame);
// Takes or returns bytes of the shared bound; false when they do not fit.
bool reserve(std::size_t bytes);
void release(std::size_t bytes);

// A key with the view's orientation taken out: what must stay for the
// frames of other angles to belong to the same revolution.
template <class Key>
Key withoutView(Key key)
{
    key.params.center = key.params.right = key.params.down = key.params.ray = Float4{};
    return key;
}

}  // namespace revolution

// `Key` is what the picture depends on, with a `params` member
// (GPUParameters) whose view vectors carry the turn; angles are compared
// exactly, as the cine steps them (in whole thousandths of a degree).
template <class Key>
class RevolutionFrames {
public:
    RevolutionFrames() = default;
    RevolutionFrames(const RevolutionFrames&) = delete;
    RevolutionFrames& operator=(const RevolutionFrames&) = delete;
    ~RevolutionFrames() { clear(); }

    // The frame shown at this angle for this key. A frame at the angle for
    // another key means the picture changed: everything is dropped.
    const QImage* find(const Key& key, float angle)
    {
        if (std::isnan(angle)) return nullptr;
        const auto entry = frames_.find(angle);
        if (entry == frames_.end()) return nullptr;
        if (entry->second.first == key) return &entry->second.second;
        clear();
        return nullptr;
    }

    // Keeps the frame shown at this angle, dropping the frames of another
    // picture first.
    void store(const Key& key, float angle, const QImage& frame)
    {
        if (frame.isNull() || std::isnan(angle)) return;
        retain(key);
        const auto entry = frames_.find(angle);
        if (entry != frames_.end() && !(entry->second.first == key)) clear();
        if (frames_.count(angle)) return;
        QImage compact = revolution::compactFrame(frame);
        const std::size_t bytes = std::size_t(compact.sizeInBytes());
        if (!revolution::reserve(bytes)) return;
        bytes_ += bytes;
        if (!base_) base_ = revolution::withoutView(key);
        frames_.emplace(angle, std::pair<Key, QImage>(key, std::move(compact)));
    }

    // Drops the frames unless they belong to this key's revolution.
    void retain(const Key& key)
    {
        if (base_ && !(*base_ == revolution::withoutView(key))) clear();
    }

    void clear()
    {
        revolution::release(bytes_);
        bytes_ = 0;
        frames_.clear();
        base_.reset();
    }

    std::size_t size() const { return frames_.size(); }
    std::size_t bytes() const { return bytes_; }

private:
    std::map<float, std::pair<Key, QImage>> frames_;
    std::optional<Key> base_;
    std::size_t bytes_ = 0;
};

}  // namespace cardenor
