/*
 * Collects text values and nested items by tag in two sorted maps, then merges them into one
 * implicit VR body in ascending tag order. Items are headers themselves, so building recurses into
 * them. Reading back goes through a complete file held in memory, not on disk.
 */
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dicom/DICOMReader.h"
#include "dicom/Dataset.h"
#include "dicom/Tag.h"
#include "support/DicomBuilder.h"

namespace cardenor::test {

// A DICOM header written as a table of text attributes and sequences, in
// any order, and read back through the reader (implicit VR little endian,
// so no VR needs naming).
class DicomHeader {
public:
    DicomHeader() = default;
    DicomHeader(std::initializer_list<std::pair<const Tag, std::string>> texts) : texts_(texts) {}

    DicomHeader& set(Tag tag, std::string value)
    {
        texts_[tag] = std::move(value);
        return *this;
    }
    DicomHeader& erase(Tag tag)
    {
        // A tag may be held in either map, so both are cleared.
        texts_.erase(tag);
        items_.erase(tag);
        return *this;
    }
    DicomHeader& items(Tag tag, std::vector<DicomHeader> items)
    {
        items_[tag] = std::move(items);
        return *this;
    }

    DicomBuilder builder() const
    {
        DicomBuilder builder(Encoding::implicitLE);
        auto text = texts_.begin();
        auto sequence = items_.begin();
        while (text != texts_.end() || sequence != items_.end()) {
            // The text goes first when its tag is the lower one or no sequence is left: with texts
            // at 0x00100010 and 0x00400100 and a sequence at 0x00081140, the sequence is written
            // first, then both texts.
            if (sequence == items_.end() || (text != texts_.end() && text->first < sequence->first)) {
                builder.text(std::uint32_t(text->first), "LO", text->second);
                ++text;
            } else {
                std::vector<DicomBuilder> itemBuilders;
                for (const DicomHeader& item : sequence->second) itemBuilders.push_back(item.builder());
                builder.sequence(std::uint32_t(sequence->first), itemBuilders);
                ++sequence;
            }
        }
        return builder;
    }

    Dataset dataset() const { return DICOMReader(builder().file()).readDataset(); }

private:
    std::map<Tag, std::string> texts_;
    std::map<Tag, std::vector<DicomHeader>> items_;
};

}  // namespace cardenor::test
