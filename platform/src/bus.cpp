/*
 * The device bus: simulated devices publish one interface per face (a class
 * GUID and a device path) and are withdrawn when their cable is pulled.
 *
 * The published interfaces are kept in plug order for SetupAPI. Each device
 * has one BusEntry, shared with every handle opened on it; withdrawing clears
 * the entry's device pointer under the entry's lock, so it waits for a call in
 * progress and no call reaches the device afterwards. The bus lock and an
 * entry lock are never held together by the bus itself, so a device may call
 * back into the bus from inside one of its methods.
 */
#include "internal.h"

#include <algorithm>
#include <atomic>
#include <set>

namespace ixplat {
namespace {

/* Real-device discovery: -1 automatic (on until a simulated device exists), 0 off, 1 on. */
std::atomic<int> usbDiscoveryMode{-1};
std::atomic<bool> simulatedDeviceSeen{false};

struct Bus {
    std::mutex lock;
    std::vector<BusInterface> published;                                   /* plug order */
    std::vector<std::pair<BusDevice *, std::shared_ptr<BusEntry>>> plugged; /* one entry per device */
    std::set<std::u16string> gone;                                         /* folded paths of withdrawn faces */
};

Bus &bus() {
    static Bus *instance = new Bus(); /* outlives static destructors of the devices */
    return *instance;
}

/* Device paths compare without regard to case (ASCII letters, as the paths are). */
std::u16string fold(const std::u16string &path) {
    std::u16string out(path);
    for (char16_t &c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

}  // namespace

void busNoteSimulatedDevice() { simulatedDeviceSeen = true; }

bool usbDiscoveryWanted() {
    const int mode = usbDiscoveryMode.load();
    return mode < 0 ? !simulatedDeviceSeen.load() : mode != 0;
}

PathLookup busFindPath(const std::u16string &path, BusInterface *found) {
    std::u16string key = fold(path);
    Bus &b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    for (const BusInterface &i : b.published) {
        if (fold(i.path) == key) {
            if (found) *found = i;
            return PathLookup::Published;
        }
    }
    return b.gone.count(key) ? PathLookup::Gone : PathLookup::Unknown;
}

void busSnapshot(const GUID &interfaceClass, std::vector<BusInterface> *out) {
    Bus &b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    out->clear();
    for (const BusInterface &i : b.published)
        if (sameGuid(i.interfaceClass, interfaceClass)) out->push_back(i);
}

int busPublish(BusDevice *device, int face, const GUID &interfaceClass, const char16_t *path) {
    if (!device || !path || !*path) return static_cast<int>(ERROR_INVALID_PARAMETER);
    BusInterface added;
    added.face = face;
    added.interfaceClass = interfaceClass;
    added.path = path;
    std::u16string key = fold(added.path);

    Bus &b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    for (const BusInterface &i : b.published)
        if (fold(i.path) == key) return static_cast<int>(ERROR_ALREADY_EXISTS);
    for (const auto &p : b.plugged)
        if (p.first == device) added.entry = p.second;
    if (!added.entry) {
        added.entry = std::make_shared<BusEntry>();
        added.entry->device = device;
        b.plugged.emplace_back(device, added.entry);
    }
    b.gone.erase(key);
    b.published.push_back(std::move(added));
    simulatedDeviceSeen = true;
    return 0;
}

void busWithdraw(BusDevice *device) {
    std::shared_ptr<BusEntry> entry;
    {
        Bus &b = bus();
        std::lock_guard<std::mutex> guard(b.lock);
        auto p = std::find_if(b.plugged.begin(), b.plugged.end(),
                              [device](const auto &q) { return q.first == device; });
        if (p == b.plugged.end()) return;
        entry = p->second;
        b.plugged.erase(p);
        for (auto i = b.published.begin(); i != b.published.end();) {
            if (i->entry == entry) {
                b.gone.insert(fold(i->path));
                i = b.published.erase(i);
            } else {
                ++i;
            }
        }
    }
    /* Waits for a call in progress on another thread; from inside one of the
     * device's own methods the recursive lock lets the withdrawal through and
     * the bus stops calling once that method returns. */
    std::lock_guard<std::recursive_mutex> guard(entry->lock);
    entry->device = nullptr;
}

void DeviceFaceObject::onClose() {
    busCall(*entry, [this](BusDevice &d) {
        d.close(face);
        return ERROR_SUCCESS;
    });
}

}  // namespace ixplat

extern "C" void ixplat_set_usb_discovery(int mode) { ixplat::usbDiscoveryMode = mode < 0 ? -1 : (mode ? 1 : 0); }
