// The stored form of a saved workspace's records and the checks a decoded
// file passes before anything of it is used.

#include <cmath>
#include <string>

#include "core/Uuid.h"
#include "database/StudyReport.h"
#include "platform/RecordChecks.h"
#include "platform/ValueCoding.h"
#include "volume/Volume.h"
#include "workspace/WorkspaceSession.h"

namespace cardenor {

namespace {

// ---- Values without a coding of their own ---------------------------------

std::vector<QString> decodeUuids(const KeyedDecoder& decoder, const QString& key)
{
    // The list is read as plain text first and each entry converted afterwards, so a bad id can be
    // reported with its position. Order and repeats are kept, because marks rely on the list
    // order.
    const std::vector<QString> texts = decoder.decode<std::vector<QString>>(key);
    std::vector<QString> ids;
    ids.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        try {
            ids.push_back(canonicalUuid(texts[i]));
        } catch (const CodingError& error) {
            // The caught message is wrapped with the key and the zero-based index. A bad third
            // mark reads: Key "marks": Index 2: and then the reason canonicalUuid gave.
            throw CodingError("Key \"" + key.toStdString() + "\": Index " + std::to_string(i) + ": " + error.what());
        }
    }
    return ids;
}

std::optional<QString> decodeUuidIfPresent(const KeyedDecoder& decoder, const QString& key)
{
    // Presence is tested before the text is read, so just a missing key gives nullopt. A key that
    // is there but holds no valid UUID goes through decodeUuid and is not taken for an empty
    // field.
    if (!decoder.contains(key)) return std::nullopt;
    return decodeUuid(decoder, key);
}

// Ids and study names are already held as text, so one helper writes both. It does not bring ids
// into canonical form; that happens on decoding, in decodeUuids.
PlistValue encodeStrings(const std::vector<QString>& texts) { return toPlist(texts); }

// An integer key as its decimal text: an optional sign and digits only.
std::optional<int> integerKey(const QString& text)
{
    // Eleven characters are enough for the longest int, -2147483648, sign included. Longer text is
    // refused at once, even if it is only padded with leading zeros.
    if (text.isEmpty() || text.size() > 11) return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // QChar::isDigit also accepts decimal digits of other scripts, so the 0x80 bound limits
        // them to ASCII 0 to 9. A sign passes at position 0 only, and only with something after
        // it: "-3" passes, "-" and "3-" do not. Spaces are refused here too, which toInt on its
        // own would skip at the ends.
        if (!(c.isDigit() && c.unicode() < 0x80) && !(i == 0 && (c == u'-' || c == u'+') && text.size() > 1))
            return std::nullopt;
    }
    // The length and character tests still let through numbers beyond int. "2147483648" has ten
    // digits and gets this far, then toInt clears ok and the result is nullopt.
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Plist dictionaries have text keys, so slot 10 is stored under "10". Distinct ints give distinct
// texts, so emplace cannot drop a slot. An empty map is still written, as an empty dictionary. The
// call to SavedPane::encode makes this recursive: a slot writes its own slots and tabs in turn.
PlistValue encodeSlots(const std::map<int, WorkspaceSaving::SavedPane>& panes)
{
    PlistDict dict;
    for (const auto& [index, pane] : panes) dict.emplace(QString::number(index), pane.encode());
    return PlistValue(std::move(dict));
}

// Reads what encodeSlots wrote. Only the form of the keys is tested here: "12" or "-1" decodes
// into the map, and SavedPane::check refuses it later as no grid slot.
std::map<int, WorkspaceSaving::SavedPane> decodeSlots(const KeyedDecoder& decoder, const QString& key)
{
    const PlistDict dict = decoder.decode<PlistDict>(key);
    std::map<int, WorkspaceSaving::SavedPane> panes;
    for (const auto& [text, value] : dict) {
        // Built before the key is parsed, so a bad key and a failure inside the slot carry the
        // same prefix. Nested slots each add theirs, which gives the full path from the outermost
        // pane to the bad value.
        const std::string where = "Key \"" + key.toStdString() + "\": Key \"" + text.toStdString() + "\": ";
        const std::optional<int> index = integerKey(text);
        if (!index) throw CodingError(where + "Not an integer key");
        try {
            // Different texts can mean the same integer: "5" and "+5" are two dictionary keys but
            // one slot. Without testing the result of emplace, the second pane would be dropped
            // silently. The throw sits inside the try so that the handler below adds the key to
            // this message as well.
            if (!panes.emplace(*index, WorkspaceSaving::SavedPane::decode(value)).second)
                throw CodingError("Repeated integer key");
        } catch (const CodingError& error) {
            throw CodingError(where + error.what());
        }
    }
    return panes;
}

PlistValue encodeTabs(const std::map<QString, WorkspaceSaving::SavedPane>& tabs)
{
    PlistDict dict;
    for (const auto& [key, pane] : tabs) dict.emplace(key, pane.encode());
    return PlistValue(std::move(dict));
}

// Tab keys are taken over unchanged, and the dictionary cannot hold a key twice, so the result of
// emplace needs no test, unlike in decodeSlots.
std::map<QString, WorkspaceSaving::SavedPane> decodeTabs(const KeyedDecoder& decoder, const QString& key)
{
    const PlistDict dict = decoder.decode<PlistDict>(key);
    std::map<QString, WorkspaceSaving::SavedPane> tabs;
    for (const auto& [text, value] : dict) {
        try {
            tabs.emplace(text, WorkspaceSaving::SavedPane::decode(value));
        } catch (const CodingError& error) {
            // Names both the dictionary and the tab, so a fault in a tab reads: Key "tabs": Key
            // "vrt": and then the inner reason.
            throw CodingError("Key \"" + key.toStdString() + "\": Key \"" + text.toStdString() + "\": " + error.what());
        }
    }
    return tabs;
}

// ---- Checks ----------------------------------------------------------------

// The slots of a grid: 0 … 11.
bool isSlot(int index) { return index >= 0 && index < int(Workspace::defaultPaneOrder().size()); }

// The upper bound comes from the size of Workspace::defaultPaneOrder(). With slots 0 to 11, index
// 11 passes while 12 and -1 fail. A change to the default order therefore also changes which
// stored files are accepted.
void checkSlot(const char* key, int index)
{
    if (!isSlot(index)) failCheck(key, "Not a grid slot");
}

void checkSlots(const char* key, const std::set<int>& indexes)
{
    for (int index : indexes) checkSlot(key, index);
}

// Runs a check on the entries a pane map holds; panes without an entry are not visited, and an
// empty map passes. The check receives the pane's stored name and its value, so failures are
// reported under the name used in the file.
template <typename V, typename Check>
void checkEntries(const char* key, const PaneMap<V>& map, Check check)
{
    // The name is found by using the enum value as an index into RawValues<Pane>::values. That
    // table must therefore list its names in the order of the Pane enumerators, or failures would
    // name the wrong pane.
    for (const auto& [pane, value] : map) checkNested(key, [&] { check(RawValues<Pane>::values[std::size_t(pane)], value); });
}

void checkFiniteEntries(const char* key, const PaneMap<float>& map)
{
    checkEntries(key, map, [](const char* pane, float v) { checkFinite(pane, v); });
}

// Serves the maps of Float2 and of Float3 alike; the checkFinite overload is chosen by V.
template <typename V>
void checkFiniteVectors(const char* key, const PaneMap<V>& map)
{
    checkEntries(key, map, [](const char* pane, V v) { checkFinite(pane, v); });
}

// A rotation: finite, and of a length that can be normalised.
void checkRotation(const char* key, Quaternion q)
{
    // The four components are packed into a Float4 so that one call covers them all. It comes
    // first because the length test below would let an infinite component pass.
    checkFinite(key, Float4{q.x, q.y, q.z, q.w});
    // The zero quaternion has no direction and normalising it would divide by 0. A default-built
    // or zeroed rotation is not replaced by the identity here but refused.
    if (!(q.lengthSquared() > 0)) failCheck(key, "Not a rotation");
}

// A measurement or lesion id as it is stored: a UUID in upper case.
void checkUuid(const char* key, const QString& text)
{
    // Having a canonical form is not enough: the text must equal it. A well-formed UUID in lower
    // case fails, so ids that are compared as plain strings elsewhere have one spelling.
    const auto canonical = canonicalUuidText(text.toStdString());
    if (!canonical || QString::fromLatin1(*canonical) != text) failCheck(key, "Not an upper-case UUID");
}

void checkUuids(const char* key, const std::vector<QString>& texts)
{
    // An empty list passes. Repeated ids are not looked for, as this tests each text on its own.
    for (std::size_t i = 0; i < texts.size(); ++i) checkElement(key, i, [&] { checkUuid("id", texts[i]); });
}

void checkCursor(const PatientCursor& cursor) { checkFinite("point", cursor.point); }

void checkSlab(const SlabSettings& slab)
{
    // The finite test is needed besides the sign test, because a comparison of NaN with 0 is false
    // and NaN would slip through. A thickness of exactly 0 is accepted.
    checkFinite("thickness", slab.thickness);
    if (slab.thickness < 0) failCheck("thickness", "Negative slab thickness");
}

void checkWindow(const AnatomicalWindow& window)
{
    // Width and level are put into one Float2 so that both are covered by a single check and
    // reported under "values".
    checkFinite("values", Float2{window.values.width, window.values.level});
}

void checkCrop(const VRTCrop& crop)
{
    checkFinite("lower", crop.lower);
    checkFinite("upper", crop.upper);
}

void checkLook(const VRTLook& look)
{
    // The curve is optional: without one, just the two floats are tested. With one, a failure
    // carries the index of the point in the curve.
    checkFinite("tissueOpacity", look.tissueOpacity);
    checkFinite("depthShading", look.depthShading);
    if (look.curve)
        for (std::size_t i = 0; i < look.curve->size(); ++i)
            checkElement("curve", i, [&] { checkFinite("opacity", (*look.curve)[i]); });
}

}  // namespace

// ---- StackKey ----------------------------------------------------------------

WorkspaceSaving::StackKey WorkspaceSaving::StackKey::of(const Volume& volume) { return {volume.study(), volume.sourceStack()}; }

PlistValue WorkspaceSaving::StackKey::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("study", study);
    encoder.encode("stack", stack);
    return std::move(encoder).finish();
}

WorkspaceSaving::StackKey WorkspaceSaving::StackKey::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    // The values fill the fields in declaration order. Both are QString, so swapping the two here,
    // or the fields in the header, would still compile but would exchange study and stack.
    return {decoder.decode<QString>("study"), decoder.decode<QString>("stack")};
}

// ---- ViewState ---------------------------------------------------------------

PlistValue WorkspaceSaving::ViewState::encode() const
{
    // The keys are written out by hand here and again in decode, so a renamed or added field has
    // to change in both. Optional fields are written only when set, and decode must read just
    // those with decodeIfPresent.
    KeyedEncoder e;
    e.encode("preset", preset.encode());
    e.encode("gridLayout", toPlist(gridLayout));
    e.encode("paneOrder", toPlist(paneOrder));
    if (singlePane) e.encode("singlePane", toPlist(*singlePane));
    if (maximizedPane) e.encode("maximizedPane", toPlist(*maximizedPane));
    e.encode("focusedPane", toPlist(focusedPane));
    e.encode("clinicalPlane", toPlist(clinicalPlane));
    e.encode("orthogonalRows", orthogonalRows);
    e.encode("comparing", comparing);
    e.encode("oblique", oblique);
    e.encode("viewportTextVisible", viewportTextVisible);
    e.encode("referenceLines", referenceLines);
    e.encode("synchronized", synchronized);
    e.encode("rowSources", encodeStrings(rowSources));
    e.encode("scanScale", scanScale);
    e.encode("scanAlignment", scanAlignment);
    e.encodeIfPresent("scanOffset", scanOffset);
    e.encode("markedPanes", toPlist(markedPanes));
    e.encode("linkedSelection", toPlist(linkedSelection));
    e.encode("paneLocations", toPlist(paneLocations));
    e.encode("sliceLocation", toPlist(sliceLocation));
    e.encode("mprPlanes", toPlist(mprPlanes));
    e.encode("zoom", toPlist(zoom));
    e.encode("paneRoll", toPlist(paneRoll));
    e.encode("projectionAngles", toPlist(projectionAngles));
    e.encode("pan", toPlist(pan));
    e.encode("paneFlips", toPlist(paneFlips));
    e.encode("projectionOverrides", toPlist(projectionOverrides));
    e.encode("projectionPlaying", toPlist(projectionPlaying));
    e.encode("slabs", toPlist(slabs));
    e.encode("threshold", threshold);
    e.encode("alpha", alpha);
    e.encode("yaw", yaw);
    e.encode("tilt", tilt);
    e.encode("angle", angle);
    e.encode("nativeWindowLimit", nativeWindowLimit);
    e.encode("clearedFusion", toPlist(clearedFusion));
    e.encode("addedFusion", toPlist(addedFusion));
    e.encode("savedBalances", toPlist(savedBalances));
    e.encode("windows", toPlist(windows));
    e.encode("lastAnatomyPane", toPlist(lastAnatomyPane));
    e.encode("lastEmissionPane", toPlist(lastEmissionPane));
    e.encode("fusedWindowTarget", toPlist(fusedWindowTarget));
    e.encode("palettes", palettes.encode());
    e.encode("rotating", rotating);
    e.encode("segmentationSettings", segmentationSettings.encode());
    if (batchSourceRole) e.encode("batchSourceRole", toPlist(*batchSourceRole));
    e.encode("tool", toPlist(tool));
    // finish() is called on the encoder as an rvalue: it gives up its contents, so nothing can be
    // encoded after this point.
    return std::move(e).finish();
}

WorkspaceSaving::ViewState WorkspaceSaving::ViewState::decode(const PlistValue& value)
{
    const KeyedDecoder d(value);
    // The fields start from the header's defaults and are then overwritten one by one. Values are
    // taken as they come, so a zoom of 0 or a slot of 40 gets through decoding; callers have to
    // run check() before they use the result.
    ViewState s;
    s.preset = d.decode<PaneGridPreset>("preset");
    s.gridLayout = d.decode<GridLayout>("gridLayout");
    s.paneOrder = d.decode<std::vector<int>>("paneOrder");
    s.singlePane = d.decodeIfPresent<Pane>("singlePane");
    s.maximizedPane = d.decodeIfPresent<Pane>("maximizedPane");
    s.focusedPane = d.decode<Pane>("focusedPane");
    s.clinicalPlane = d.decode<Pane>("clinicalPlane");
    s.orthogonalRows = d.decode<bool>("orthogonalRows");
    s.comparing = d.decode<bool>("comparing");
    s.oblique = d.decode<bool>("oblique");
    s.viewportTextVisible = d.decode<bool>("viewportTextVisible");
    s.referenceLines = d.decode<bool>("referenceLines");
    s.synchronized = d.decode<bool>("synchronized");
    s.rowSources = d.decode<std::vector<QString>>("rowSources");
    s.scanScale = d.decode<float>("scanScale");
    s.scanAlignment = d.decode<QString>("scanAlignment");
    s.scanOffset = d.decodeIfPresent<float>("scanOffset");
    s.markedPanes = d.decode<std::set<int>>("markedPanes");
    s.linkedSelection = d.decode<std::set<int>>("linkedSelection");
    s.paneLocations = d.decode<PaneMap<Float3>>("paneLocations");
    s.sliceLocation = d.decode<Float3>("sliceLocation");
    s.mprPlanes = d.decode<PaneMap<Pane>>("mprPlanes");
    s.zoom = d.decode<PaneMap<float>>("zoom");
    s.paneRoll = d.decode<PaneMap<float>>("paneRoll");
    s.projectionAngles = d.decode<PaneMap<float>>("projectionAngles");
    s.pan = d.decode<PaneMap<Float2>>("pan");
    s.paneFlips = d.decode<PaneMap<Float2>>("paneFlips");
    s.projectionOverrides = d.decode<PaneMap<bool>>("projectionOverrides");
    s.projectionPlaying = d.decode<PaneMap<bool>>("projectionPlaying");
    s.slabs = d.decode<PaneMap<SlabSettings>>("slabs");
    s.threshold = d.decode<float>("threshold");
    s.alpha = d.decode<float>("alpha");
    s.yaw = d.decode<float>("yaw");
    s.tilt = d.decode<float>("tilt");
    s.angle = d.decode<float>("angle");
    s.nativeWindowLimit = d.decode<float>("nativeWindowLimit");
    s.clearedFusion = d.decode<std::set<Pane>>("clearedFusion");
    s.addedFusion = d.decode<std::set<Pane>>("addedFusion");
    s.savedBalances = d.decode<PaneMap<float>>("savedBalances");
    s.windows = d.decode<PaneMap<PaneIntensity>>("windows");
    s.lastAnatomyPane = d.decode<Pane>("lastAnatomyPane");
    s.lastEmissionPane = d.decode<Pane>("lastEmissionPane");
    s.fusedWindowTarget = d.decode<WindowTarget>("fusedWindowTarget");
    s.palettes = d.decode<PanePalettes>("palettes");
    s.rotating = d.decode<bool>("rotating");
    s.segmentationSettings = d.decode<SegmentationSettings>("segmentationSettings");
    s.batchSourceRole = d.decodeIfPresent<Pane>("batchSourceRole");
    s.tool = d.decode<DrawTool>("tool");
    return s;
}

void WorkspaceSaving::ViewState::check() const
{
    // Shared by the loop's iterations, since the lambda captures it by reference. For the order 0,
    // 1, 1 the third insert fails and index 2 is reported as repeated. The range test comes first,
    // so an out-of-range slot is reported as such even when it is repeated.
    std::set<int> seen;
    for (std::size_t i = 0; i < paneOrder.size(); ++i)
        checkElement("paneOrder", i, [&] {
            checkSlot("slot", paneOrder[i]);
            if (!seen.insert(paneOrder[i]).second) failCheck("slot", "Repeated grid slot");
        });
    // A default-built ViewState has no row sources and fails here, so code that fills one in must
    // supply exactly two, even when the workspace is not comparing.
    if (rowSources.size() != 2) failCheck("rowSources", "Not two comparison rows");
    checkFinite("scanScale", scanScale);
    // Finite but 0 or negative values are refused here; the smallest positive scale still passes.
    if (!(scanScale > 0)) failCheck("scanScale", "Not above 0");
    if (scanOffset) checkFinite("scanOffset", *scanOffset);
    checkSlots("markedPanes", markedPanes);
    checkSlots("linkedSelection", linkedSelection);
    checkFiniteVectors("paneLocations", paneLocations);
    checkFinite("sliceLocation", sliceLocation);
    // Panes without a stored zoom are simply not in the map and are not tested. An entry that is
    // present must be finite and above 0, the same rule as for scanScale.
    checkEntries("zoom", zoom, [](const char* pane, float v) {
        checkFinite(pane, v);
        if (!(v > 0)) failCheck(pane, "Not above 0");
    });
    checkFiniteEntries("paneRoll", paneRoll);
    checkFiniteEntries("projectionAngles", projectionAngles);
    checkFiniteVectors("pan", pan);
    checkFiniteVectors("paneFlips", paneFlips);
    // The slab has fields of its own, so the pane name becomes one more level: a negative value is
    // reported under slabs, the pane, then thickness.
    checkEntries("slabs", slabs, [](const char* pane, const SlabSettings& slab) { checkNested(pane, [&] { checkSlab(slab); }); });
    checkFinite("threshold", threshold);
    checkFinite("alpha", alpha);
    checkFinite("yaw", yaw);
    checkFinite("tilt", tilt);
    checkFinite("angle", angle);
    checkFinite("nativeWindowLimit", nativeWindowLimit);
    checkFiniteEntries("savedBalances", savedBalances);
    checkEntries("windows", windows, [](const char* pane, const PaneIntensity& setting) {
        checkNested(pane, [&] { checkNested("anatomicalSetting", [&] { checkWindow(setting.anatomicalSetting); }); });
    });
    checkNested("segmentationSettings", [&] { segmentationSettings.check(); });
}

// ---- VRTState ----------------------------------------------------------------

PlistValue Workspace::VRTState::encode() const
{
    KeyedEncoder e;
    e.encode("tissue", toPlist(tissue));
    e.encode("vrtCrop", vrtCrop.encode());
    e.encode("vrtLook", vrtLook.encode());
    e.encode("hotspotRadiusMM", hotspotRadiusMM);
    e.encode("boneOpacity", boneOpacity);
    e.encode("sourceActivityPeak", sourceActivityPeak);
    e.encode("vrtActivityLimit", vrtActivityLimit);
    e.encode("hardwareColor", toPlist(hardwareColor));
    if (vrtLumenOrigin) e.encode("vrtLumenOrigin", toPlist(*vrtLumenOrigin));
    // The id is written as it stands, without being converted. Only an id already in canonical
    // form compares equal after a round trip through decode.
    e.encodeIfPresent("vrtLesionID", vrtLesionID);
    e.encode("sculptCuts", toPlist(sculptCuts));
    e.encode("suppressTable", suppressTable);
    e.encode("vrtExportPresented", vrtExportPresented);
    return std::move(e).finish();
}

Workspace::VRTState Workspace::VRTState::decode(const PlistValue& value)
{
    const KeyedDecoder d(value);
    VRTState s;
    s.tissue = d.decode<Tissue>("tissue");
    s.vrtCrop = d.decode<VRTCrop>("vrtCrop");
    s.vrtLook = d.decode<VRTLook>("vrtLook");
    s.hotspotRadiusMM = d.decode<float>("hotspotRadiusMM");
    s.boneOpacity = d.decode<float>("boneOpacity");
    s.sourceActivityPeak = d.decode<float>("sourceActivityPeak");
    s.vrtActivityLimit = d.decode<float>("vrtActivityLimit");
    s.hardwareColor = d.decode<Float4>("hardwareColor");
    s.vrtLumenOrigin = d.decodeIfPresent<Float3>("vrtLumenOrigin");
    // Goes through the UUID helper instead of decodeIfPresent<QString>, so text that is no UUID is
    // refused while decoding, not only in check().
    s.vrtLesionID = decodeUuidIfPresent(d, "vrtLesionID");
    s.sculptCuts = d.decode<std::vector<VRTMask>>("sculptCuts");
    s.suppressTable = d.decode<bool>("suppressTable");
    s.vrtExportPresented = d.decode<bool>("vrtExportPresented");
    return s;
}

void Workspace::VRTState::check() const
{
    checkNested("vrtCrop", [&] { checkCrop(vrtCrop); });
    checkNested("vrtLook", [&] { checkLook(vrtLook); });
    checkFinite("hotspotRadiusMM", hotspotRadiusMM);
    checkFinite("boneOpacity", boneOpacity);
    checkFinite("sourceActivityPeak", sourceActivityPeak);
    checkFinite("vrtActivityLimit", vrtActivityLimit);
    checkFinite("hardwareColor", hardwareColor);
    // The lumen origin and the lesion id are tested only when set. Leaving either out is valid and
    // differs from a zero origin or an empty text, which are values and get checked.
    if (vrtLumenOrigin) checkFinite("vrtLumenOrigin", *vrtLumenOrigin);
    if (vrtLesionID) checkUuid("vrtLesionID", *vrtLesionID);
    // Each cut checks itself; the index added here tells which one in the list failed.
    for (std::size_t i = 0; i < sculptCuts.size(); ++i) checkElement("sculptCuts", i, [&] { sculptCuts[i].check(); });
}

// ---- SavedPane ---------------------------------------------------------------

PlistValue WorkspaceSaving::SavedPane::encode() const
{
    // Writes the pane and, through encodeSlots and encodeTabs, the whole tree below it. The
    // recursion ends at panes whose two maps are empty; since children are held by value, the tree
    // cannot contain a cycle.
    KeyedEncoder e;
    e.encode("view", view.encode());
    if (anatomy) e.encode("anatomy", anatomy->encode());
    if (nuclear) e.encode("nuclear", nuclear->encode());
    if (fusionCandidate) e.encode("fusionCandidate", fusionCandidate->encode());
    if (marLink) e.encode("marLink", marLink->encode());
    e.encodeIfPresent("reference", reference);
    e.encodeIfPresent("planar", planar);
    e.encode("frame", frame);
    e.encode("rotation", toPlist(rotation));
    e.encode("rotations", toPlist(rotations));
    e.encode("offsets", toPlist(offsets));
    if (cursor) e.encode("cursor", cursor->encode());
    // Only the ids are stored, so the measurements themselves must be looked up by these ids after
    // decoding.
    e.encode("marks", encodeStrings(marks));
    e.encode("selected", encodeStrings(selected));
    e.encodeIfPresent("inspected", inspected);
    e.encodeIfPresent("active", active);
    e.encodeIfPresent("maximized", maximized);
    e.encode("assigned", encodeSlots(assigned));
    e.encode("tabs", encodeTabs(tabs));
    e.encode("activeTab", activeTab);
    if (batch) e.encode("batch", batch->encode());
    if (vrt) e.encode("vrt", vrt->encode());
    if (vrtRotation) e.encode("vrtRotation", toPlist(*vrtRotation));
    return std::move(e).finish();
}

WorkspaceSaving::SavedPane WorkspaceSaving::SavedPane::decode(const PlistValue& value)
{
    const KeyedDecoder d(value);
    SavedPane p;
    p.view = d.decode<ViewState>("view");
    p.anatomy = d.decodeIfPresent<StackKey>("anatomy");
    p.nuclear = d.decodeIfPresent<StackKey>("nuclear");
    p.fusionCandidate = d.decodeIfPresent<StackKey>("fusionCandidate");
    p.marLink = d.decodeIfPresent<StackKey>("marLink");
    p.reference = d.decodeIfPresent<QString>("reference");
    p.planar = d.decodeIfPresent<QString>("planar");
    p.frame = d.decode<int>("frame");
    p.rotation = d.decode<Quaternion>("rotation");
    p.rotations = d.decode<PaneMap<Quaternion>>("rotations");
    p.offsets = d.decode<PaneMap<Quaternion>>("offsets");
    p.cursor = d.decodeIfPresent<PatientCursor>("cursor");
    p.marks = decodeUuids(d, "marks");
    p.selected = decodeUuids(d, "selected");
    p.inspected = decodeUuidIfPresent(d, "inspected");
    p.active = d.decodeIfPresent<int>("active");
    p.maximized = d.decodeIfPresent<int>("maximized");
    // This and decodeTabs call back into this function for each child. An exception from a deep
    // pane leaves through all levels, so the caller gets either the complete tree or none of it.
    p.assigned = decodeSlots(d, "assigned");
    p.tabs = decodeTabs(d, "tabs");
    p.activeTab = d.decode<QString>("activeTab");
    p.batch = d.decodeIfPresent<BatchPlan::Saved>("batch");
    p.vrt = d.decodeIfPresent<Workspace::VRTState>("vrt");
    p.vrtRotation = d.decodeIfPresent<Quaternion>("vrtRotation");
    return p;
}

void WorkspaceSaving::SavedPane::check() const
{
    // The pane's own fields are tested before its slots and tabs, so a fault in the parent is
    // reported ahead of one in a child.
    checkNested("view", [&] { view.check(); });
    checkRotation("rotation", rotation);
    // checkRotation already takes a name and a value, the form checkEntries calls, so it is passed
    // directly. A pane without an entry is fine, but an entry that is present must be a usable
    // rotation.
    checkEntries("rotations", rotations, checkRotation);
    checkEntries("offsets", offsets, checkRotation);
    if (cursor) checkNested("cursor", [&] { checkCursor(*cursor); });
    checkUuids("marks", marks);
    checkUuids("selected", selected);
    if (inspected) checkUuid("inspected", *inspected);
    // The active and maximized slots need only be valid grid positions. Whether a pane is assigned
    // to that slot is not asked, so a restore cannot take an entry in "assigned" for granted.
    if (active) checkSlot("active", *active);
    if (maximized) checkSlot("maximized", *maximized);
    if (batch) checkNested("batch", [&] { batch->check(); });
    if (vrt) checkNested("vrt", [&] { vrt->check(); });
    if (vrtRotation) checkRotation("vrtRotation", *vrtRotation);
    for (const auto& [index, slot] : assigned)
        checkNested("assigned", [&] {
            // Kept in a named string because its c_str() is used by both calls below and must stay
            // valid while the child's check runs.
            const std::string key = std::to_string(index);
            // This is where a key that was a proper integer but no slot is refused. It runs before
            // the child is entered, so the fault is reported for the key and not for something
            // inside the pane.
            checkSlot(key.c_str(), index);
            checkNested(key.c_str(), [&] { slot.check(); });
        });
    // The temporary from toUtf8() lives until the end of the full expression, which includes the
    // nested check, so the pointer stays valid. Moving constData() into a variable of its own
    // first would leave it dangling.
    for (const auto& [key, tab] : tabs)
        checkNested("tabs", [&] { checkNested(key.toUtf8().constData(), [&] { tab.check(); }); });
}

// ---- Session -----------------------------------------------------------------

PlistValue WorkspaceSaving::Session::MetalDisplay::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("stack", stack.encode());
    encoder.encode("enabled", enabled);
    encoder.encode("strength", strength);
    return std::move(encoder).finish();
}

WorkspaceSaving::Session::MetalDisplay WorkspaceSaving::Session::MetalDisplay::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    // Braced initialisers run from left to right and fill the fields in declaration order, so the
    // order here must follow the struct. The strength is taken as plain text and cannot make
    // decoding fail for being unknown.
    return {decoder.decode<StackKey>("stack"), decoder.decode<bool>("enabled"), decoder.decode<QString>("strength")};
}

PlistValue WorkspaceSaving::Session::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("version", version);
    // The order of the list carries meaning, as the open study comes first; it must be written and
    // read back without sorting or removing repeats.
    encoder.encode("studies", encodeStrings(studies));
    encoder.encode("browserVisible", browserVisible);
    encoder.encode("metal", toPlist(metal));
    encoder.encode("root", root.encode());
    return std::move(encoder).finish();
}

WorkspaceSaving::Session WorkspaceSaving::Session::decode(const PlistValue& value)
{
    // Decoding and checking are separate steps: this returns a session whose values have the right
    // types but may still be out of range. Only a following check() settles that, and it must come
    // before the session is applied.
    const KeyedDecoder decoder(value);
    Session session;
    session.version = decoder.decode<std::int64_t>("version");
    session.studies = decoder.decode<std::vector<QString>>("studies");
    session.browserVisible = decoder.decode<bool>("browserVisible");
    session.metal = decoder.decode<std::vector<MetalDisplay>>("metal");
    session.root = decoder.decode<SavedPane>("root");
    return session;
}

void WorkspaceSaving::Session::check() const
{
    // Starts the walk through the tree; SavedPane::check reaches the slots and tabs from here.
    // Unknown metal strengths pass, as a restore skips them.
    checkNested("root", [&] { root.check(); });
}

}  // namespace cardenor
