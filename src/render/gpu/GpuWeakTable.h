#pragma once

#include <map>
#include <memory>

namespace cardenor {

// A table keyed weakly by model objects held in shared pointers, values
// held strongly: an entry lives exactly as long as its key object. Dead
// entries are dropped on the next access (on the main thread, where the
// engine's GL objects must be released). Keys compare by owner, so a new
// object at the address of a dead one is never taken for it.
template <typename Key, typename Value>
class GpuWeakTable {
public:
    Value* find(const std::shared_ptr<Key>& key)
    {
        purge();
        const auto found = entries_.find(std::weak_ptr<Key>(key));
        return found == entries_.end() ? nullptr : &found->second;
    }

    void store(const std::shared_ptr<Key>& key, Value value)
    {
        purge();
        entries_.insert_or_assign(std::weak_ptr<Key>(key), std::move(value));
    }

    std::size_t count()
    {
        purge();
        return entries_.size();
    }

    void purge()
    {
        for (auto it = entries_.begin(); it != entries_.end();)
            it = it->first.expired() ? entries_.erase(it) : std::next(it);
    }

private:
    std::map<std::weak_ptr<Key>, Value, std::owner_less<std::weak_ptr<Key>>> entries_;
};

}  // namespace cardenor
