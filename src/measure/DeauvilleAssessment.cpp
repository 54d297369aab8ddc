/*
 * Converts an assessment to and from its keyed property list and keeps its finding tied to the
 * target lesion, since a finding made for one lesion says nothing about another.
 */
#include "measure/DeauvilleAssessment.h"

#include "platform/KeyedCoding.h"
#include "platform/ValueCoding.h"

namespace cardenor {

void DeauvilleAssessment::setTarget(const std::optional<QString>& id)
{
    // Without this return, choosing the same lesion again would erase its finding.
    if (id == target) return;
    target = id;
    finding = VisualFinding::compare;
}

PlistValue DeauvilleAssessment::encode() const
{
    KeyedEncoder encoder;
    encoder.encodeIfPresent("enabled", enabled);
    encoder.encodeIfPresent("target", target);
    encoder.encode("finding", toPlist(finding));
    encoder.encode("confirmedFDG", confirmedFDG);
    encoder.encode("expanded", expanded);
    return std::move(encoder).finish();
}

DeauvilleAssessment DeauvilleAssessment::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    DeauvilleAssessment assessment;
    assessment.enabled = decoder.decodeIfPresent<bool>("enabled");
    // An absent target stays empty; a present one has to pass through decodeUuid.
    if (decoder.contains("target")) assessment.target = decodeUuid(decoder, "target");
    assessment.finding = decoder.decode<VisualFinding>("finding");
    assessment.confirmedFDG = decoder.decode<bool>("confirmedFDG");
    assessment.expanded = decoder.decode<bool>("expanded");
    return assessment;
}

}  // namespace cardenor
