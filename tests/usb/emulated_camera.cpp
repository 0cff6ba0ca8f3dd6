// The simulated camera behind an emulated usbfs node (umockdev).
//
// libusb speaks to /dev/bus/usb/BBB/DDD with ioctls; umockdev's preload
// library hands each one to the handle-ioctl signal on the testbed's worker
// thread, with the caller's memory reachable through UMockdevIoctlData. Control
// URBs are answered at once from ixsim_usb_control. Bulk IN URBs wait until
// libusb reaps: then a transfer (a URB and the continuation URBs right behind
// it) receives one frame from ixsim_usb_bulk_in, cut the way the kernel cuts
// it — whole URBs while the frame lasts, a short URB ends the transfer
// (-EREMOTEIO when the URB asked for short-not-ok), the kernel cancels the
// continuation URBs behind a short one (-ECONNRESET), and a frame that ends on
// a URB boundary ends with a zero-length packet only when its transfer has
// room left. While the camera NAKs the URBs stay in flight until libusb
// discards them at its time-out. A hostile device (Options::hostilePercent)
// spoils answers on the way out, by a seeded generator.
#include "emulated_camera.h"

#include <sys/ioctl.h>
#include <linux/capability.h>
#include <linux/usbdevice_fs.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>

namespace usbemu {
namespace {

UMockdevTestbed *testbed = nullptr;

constexpr uint32_t kCapsScatterGather = USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_BULK_CONTINUATION |
                                        USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_ZERO_PACKET |
                                        USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
/* Without scatter-gather libusb splits a read into 16 KiB URBs. */
constexpr uint32_t kCapsSplit = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

struct Urb {
    UMockdevIoctlData *urb = nullptr;     /* our references */
    UMockdevIoctlData *buffer = nullptr;
    usbdevfs_urb *u() const { return reinterpret_cast<usbdevfs_urb *>(urb->data); }
    uint8_t *data() const { return buffer ? buffer->data : nullptr; }
    size_t length() const { return buffer ? static_cast<size_t>(std::max(u()->buffer_length, 0)) : 0; }
    bool continuation() const { return (u()->flags & USBDEVFS_URB_BULK_CONTINUATION) != 0; }
    void drop() {
        if (buffer) g_object_unref(buffer);
        if (urb) g_object_unref(urb);
        urb = buffer = nullptr;
    }
};

struct Client {
    std::deque<Urb> bulk;   /* bulk IN URBs waiting for data, in submission order */
    std::deque<Urb> done;   /* completed, to be reaped */
    std::vector<uint8_t> frame;
    size_t frameAt = 0;
    bool inFrame = false;
};

/* Effective capabilities of the calling thread, for the permission case:
 * root passes every file permission check unless these two are dropped. */
void setFileOverride(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return;
    const uint32_t bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    if (on) data[0].effective |= bits & data[0].permitted;
    else data[0].effective &= ~bits;
    syscall(SYS_capset, &header, data);
}

}  // namespace

struct EmulatedCamera::State {
    ixsim_camera *cam = nullptr;
    Options options;
    std::vector<uint8_t> descriptors;
    UMockdevIoctlBase *handler = nullptr;
    std::string syspath, devnode;

    mutable std::mutex lock;
    bool attached = false, plugged = false, gone = false, claimedElsewhere = false, shortControlReads = false;
    std::map<UMockdevIoctlClient *, Client> clients;
    UMockdevIoctlClient *claimOwner = nullptr;
    size_t bulkUrbs = 0, largestBulkUrb = 0;
    std::mt19937 hostile;
    size_t spoiled = 0;
    bool droppedOff = false;

    /* A hostile device's choice for one answer: 0 answers as the camera
     * does, otherwise one of `ways` ways to go wrong. */
    unsigned spoil(unsigned ways) {
        if (options.hostilePercent == 0 || hostile() % 100 >= options.hostilePercent) return 0;
        ++spoiled;
        return 1 + hostile() % ways;
    }
    /* Off the bus: whatever is in flight ends with -ENODEV. */
    void dropOff() {
        gone = true;
        droppedOff = true;
        for (auto &entry : clients) {
            Client &c = entry.second;
            while (!c.bulk.empty()) {
                Urb u = c.bulk.front();
                c.bulk.pop_front();
                finish(c, u, -ENODEV, 0);
            }
            c.inFrame = false;
        }
    }

    static gboolean onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self) {
        return static_cast<State *>(self)->ioctl(client) ? TRUE : FALSE;
    }
    static void onConnected(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self) {
        auto *s = static_cast<State *>(self);
        {
            std::lock_guard<std::mutex> g(s->lock);
            s->clients[client];
        }
        /* A closed node shows as the client's "connected" turning false. */
        g_signal_connect(client, "notify::connected", G_CALLBACK(onConnectedChanged), self);
    }
    static void onConnectedChanged(GObject *object, GParamSpec *, gpointer self) {
        auto *client = reinterpret_cast<UMockdevIoctlClient *>(object);
        if (umockdev_ioctl_client_get_connected(client)) return;
        auto *s = static_cast<State *>(self);
        g_signal_handlers_disconnect_by_data(client, self);
        std::lock_guard<std::mutex> g(s->lock);
        s->forget(client);
    }

    void forget(UMockdevIoctlClient *client) {
        auto it = clients.find(client);
        if (it == clients.end()) return;
        for (Urb &u : it->second.bulk) u.drop();
        for (Urb &u : it->second.done) u.drop();
        clients.erase(it);
        if (claimOwner == client) claimOwner = nullptr;
    }

    static void finish(Client &c, Urb u, int status, size_t actual) {
        u.u()->status = status;
        u.u()->actual_length = static_cast<int>(actual);
        c.done.push_back(u);
    }

    /* Bulk IN: give the waiting URBs what the camera sends. */
    void serve(Client &c) {
        while (!c.bulk.empty()) {
            Urb head = c.bulk.front();
            if (!c.inFrame) {
                if (head.continuation()) {   /* behind a transfer that already ended */
                    c.bulk.pop_front();
                    finish(c, head, -ECONNRESET, 0);
                    continue;
                }
                size_t urbs = 1, capacity = head.length();
                while (urbs < c.bulk.size() && c.bulk[urbs].continuation()) capacity += c.bulk[urbs++].length();
                c.frame.resize(std::max<size_t>(capacity, 1));
                size_t n = 0;
                const int rc = ixsim_usb_bulk_in(cam, head.u()->endpoint, c.frame.data(), capacity, &n);
                if (rc == IXSIM_USB_NAK) return;
                switch (rc == IXSIM_USB_OK ? spoil(5) : 0) {
                case 1: {   /* the pipe stalls */
                    c.bulk.pop_front();
                    finish(c, head, -EPIPE, 0);
                    continue;
                }
                case 2: n = n ? hostile() % n : 0; break;   /* short */
                case 3: {   /* babble past the transfer's end */
                    for (size_t i = 0; i < urbs; ++i) {
                        Urb u = c.bulk.front();
                        c.bulk.pop_front();
                        finish(c, u, i + 1 == urbs ? -EOVERFLOW : 0, u.length());
                    }
                    continue;
                }
                case 4: return;   /* the frame is lost; the URBs wait for the next */
                case 5: dropOff(); return;
                default: break;
                }
                if (rc == IXSIM_USB_STALL) {
                    c.bulk.pop_front();
                    finish(c, head, -EPIPE, 0);
                    continue;
                }
                if (rc == IXSIM_USB_OVERFLOW) {   /* babble in the transfer's last packet */
                    for (size_t i = 0; i < urbs; ++i) {
                        Urb u = c.bulk.front();
                        c.bulk.pop_front();
                        finish(c, u, i + 1 == urbs ? -EOVERFLOW : 0, u.length());
                    }
                    continue;
                }
                c.frame.resize(n);
                c.frameAt = 0;
                c.inFrame = true;
            }
            c.bulk.pop_front();
            const size_t k = std::min(head.length(), c.frame.size() - c.frameAt);
            if (k) std::memcpy(head.data(), c.frame.data() + c.frameAt, k);
            c.frameAt += k;
            if (k == head.length()) {
                finish(c, head, 0, k);
                /* Used up on a URB boundary: a zero-length packet ends it only
                 * when the transfer goes on. */
                if (c.frameAt == c.frame.size() && (c.bulk.empty() || !c.bulk.front().continuation()))
                    c.inFrame = false;
                continue;
            }
            finish(c, head, (head.u()->flags & USBDEVFS_URB_SHORT_NOT_OK) ? -EREMOTEIO : 0, k);
            c.inFrame = false;
            while (!c.bulk.empty() && c.bulk.front().continuation()) {
                Urb u = c.bulk.front();
                c.bulk.pop_front();
                finish(c, u, -ECONNRESET, 0);
            }
        }
    }

    /* Microsoft OS descriptors, when the options give them. */
    bool osDescriptor(const uint8_t *setup, uint8_t *data, size_t capacity, size_t *n) {
        const size_t wLength = setup[6] | (setup[7] << 8), wIndex = setup[4] | (setup[5] << 8);
        const std::vector<uint8_t> *answer = nullptr;
        if (setup[0] == 0x80 && setup[1] == 0x06 && setup[3] == 0x0F) answer = &options.bos;
        if (setup[0] == 0xC0 && setup[1] == options.osVendorCode && wIndex == 7) answer = &options.osSet;
        if (setup[0] == 0x80 && setup[1] == 0x06 && setup[3] == 0x03 && setup[2] == 0xEE) answer = &options.osString;
        if (setup[0] == 0xC1 && setup[1] == options.osVendorCode && wIndex == 5) answer = &options.osProperties;
        if (!answer || answer->empty()) return false;
        *n = std::min({wLength, capacity, answer->size()});
        std::memcpy(data, answer->data(), *n);
        return true;
    }

    static void complete(UMockdevIoctlClient *client, long result, int error) {
        umockdev_ioctl_client_complete(client, result, error);
    }

    UMockdevIoctlData *resolve(UMockdevIoctlData *data, size_t offset, size_t length) {
        GError *error = nullptr;
        UMockdevIoctlData *r = umockdev_ioctl_data_resolve(data, offset, length, &error);
        if (error) g_error_free(error);
        return r;
    }

    bool ioctl(UMockdevIoctlClient *client) {
        const unsigned long request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
        std::lock_guard<std::mutex> g(lock);
        Client &c = clients[client];
        /* Disconnected: URBs the disconnect completed can still be reaped
         * (as with the kernel's reap-after-disconnect); everything else fails. */
        const bool reap = request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY;
        if (gone && !(reap && !c.done.empty())) {
            complete(client, -1, ENODEV);
            return true;
        }
        switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            UMockdevIoctlData *d = resolve(arg, 0, sizeof(uint32_t));
            if (!d) break;
            const uint32_t caps = options.scatterGather ? kCapsScatterGather : kCapsSplit;
            std::memcpy(d->data, &caps, sizeof caps);
            g_object_unref(d);
            complete(client, 0, 0);
            return true;
        }
        case USBDEVFS_GETDRIVER:
            complete(client, -1, ENODATA);   /* no kernel driver bound */
            return true;
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE: {
            UMockdevIoctlData *d = resolve(arg, 0, sizeof(unsigned int));
            if (!d) break;
            unsigned int itf = 0;
            std::memcpy(&itf, d->data, sizeof itf);
            g_object_unref(d);
            if (itf != 0) {
                complete(client, -1, ENOENT);
            } else if (request == USBDEVFS_RELEASEINTERFACE) {
                if (claimOwner == client) claimOwner = nullptr;
                complete(client, 0, 0);
            } else if (claimedElsewhere || (claimOwner && claimOwner != client)) {
                complete(client, -1, EBUSY);
            } else {
                claimOwner = client;
                complete(client, 0, 0);
            }
            return true;
        }
        case USBDEVFS_SETINTERFACE: {
            UMockdevIoctlData *d = resolve(arg, 0, sizeof(usbdevfs_setinterface));
            if (!d) break;
            usbdevfs_setinterface si;
            std::memcpy(&si, d->data, sizeof si);
            g_object_unref(d);
            complete(client, si.interface == 0 && si.altsetting == 0 ? 0 : -1, si.interface == 0 && si.altsetting == 0 ? 0 : EINVAL);
            return true;
        }
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESETEP:
        case USBDEVFS_RESET:
            complete(client, 0, 0);
            return true;
        case USBDEVFS_SUBMITURB: {
            Urb u;
            u.urb = resolve(arg, 0, sizeof(usbdevfs_urb));
            if (!u.urb) break;
            const usbdevfs_urb *p = u.u();
            if (p->buffer_length > 0)
                u.buffer = resolve(u.urb, offsetof(usbdevfs_urb, buffer), static_cast<size_t>(p->buffer_length));
            if (p->type == USBDEVFS_URB_TYPE_CONTROL && p->endpoint == 0 && u.length() >= 8) {
                size_t n = 0;
                const int rc = osDescriptor(u.data(), u.data() + 8, u.length() - 8, &n)
                                   ? IXSIM_USB_OK
                                   : ixsim_usb_control(cam, u.data(), u.data() + 8, u.length() - 8, &n);
                if (shortControlReads && (u.data()[0] & 0x80) && n > 0) --n;
                int status = rc == IXSIM_USB_OK ? 0 : -EPIPE;
                switch (spoil(4)) {
                case 1: status = -EPIPE; n = 0; break;
                case 2: status = -EOVERFLOW; break;
                case 3: n = n ? hostile() % n : 0; break;
                case 4:
                    dropOff();
                    status = -ENODEV;
                    n = 0;
                    break;
                default: break;
                }
                finish(c, u, status, n);
            } else if (p->type == USBDEVFS_URB_TYPE_BULK && p->endpoint == 0x81) {
                ++bulkUrbs;
                largestBulkUrb = std::max(largestBulkUrb, u.length());
                c.bulk.push_back(u);
            } else {
                u.drop();
                complete(client, -1, ENOENT);   /* no such endpoint */
                return true;
            }
            complete(client, 0, 0);
            return true;
        }
        case USBDEVFS_DISCARDURB: {
            unsigned long address = 0;
            std::memcpy(&address, arg->data, std::min<size_t>(sizeof address, static_cast<size_t>(arg->data_len)));
            for (auto it = c.bulk.begin(); it != c.bulk.end(); ++it) {
                if (it->urb->client_addr != address) continue;
                Urb u = *it;
                c.bulk.erase(it);
                finish(c, u, -ENOENT, 0);
                complete(client, 0, 0);
                return true;
            }
            complete(client, -1, EINVAL);
            return true;
        }
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: {
            serve(c);
            if (c.done.empty()) {
                complete(client, -1, EAGAIN);
                return true;
            }
            UMockdevIoctlData *d = resolve(arg, 0, sizeof(void *));
            if (!d) break;
            Urb u = c.done.front();
            c.done.pop_front();
            umockdev_ioctl_data_set_ptr(d, 0, u.urb);
            g_object_unref(d);
            u.drop();
            complete(client, 0, 0);
            return true;
        }
        default:
            complete(client, -1, ENOTTY);
            return true;
        }
        complete(client, -1, EFAULT);
        return true;
    }
};

bool runUnderUmockdev(int argc, char **argv) {
    (void)argc;
    const char *preload = std::getenv("LD_PRELOAD");
    if (!preload || !std::strstr(preload, "libumockdev-preload.so")) {
        if (std::getenv("IXCAM_UMOCKDEV_EXEC")) return false;   /* the preload did not take: no loop */
        setenv("IXCAM_UMOCKDEV_EXEC", "1", 1);
        std::string p = "libumockdev-preload.so.0";
        if (preload && *preload) p += std::string(":") + preload;
        setenv("LD_PRELOAD", p.c_str(), 1);
        /* The sanitizer runtime is no longer first in the library order. */
        std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
        setenv("ASAN_OPTIONS", (asan.empty() ? "" : asan + ":").append("verify_asan_link_order=0").c_str(), 1);
        execv("/proc/self/exe", argv);
        return false;
    }
    /* Every ioctl is a round trip to the worker thread; without this each
     * wait in it sleeps for the default timer slack. */
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    testbed = umockdev_testbed_new();
    return testbed != nullptr && umockdev_in_mock_environment();
}

EmulatedCamera::EmulatedCamera(ixsim_camera *cam, const Options &options) : s_(new State) {
    s_->cam = cam;
    s_->options = options;
    s_->descriptors = options.descriptors;
    if (s_->descriptors.empty()) {
        s_->descriptors.resize(ixsim_usb_descriptors(cam, nullptr, 0));
        ixsim_usb_descriptors(cam, s_->descriptors.data(), s_->descriptors.size());
    }
    char node[64];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", options.bus, options.address);
    s_->devnode = node;
    s_->hostile.seed(options.hostileSeed);
    s_->handler = umockdev_ioctl_base_new();
    g_signal_connect(s_->handler, "handle-ioctl", G_CALLBACK(State::onIoctl), s_.get());
    g_signal_connect(s_->handler, "client-connected", G_CALLBACK(State::onConnected), s_.get());
}

EmulatedCamera::~EmulatedCamera() {
    if (s_->plugged) unplug();
    if (s_->attached) {
        GError *error = nullptr;
        umockdev_testbed_detach_ioctl(testbed, s_->devnode.c_str(), &error);
        if (error) g_error_free(error);
    }
    g_signal_handlers_disconnect_by_data(s_->handler, s_.get());
    g_object_unref(s_->handler);
    std::lock_guard<std::mutex> g(s_->lock);
    while (!s_->clients.empty()) s_->forget(s_->clients.begin()->first);
}

void EmulatedCamera::plug() {
    const std::vector<uint8_t> &d = s_->descriptors;
    char vendor[8] = "0000", product[8] = "0000", bus[8], address[8], busnum[8], devnum[8], minor[8], dev[16];
    if (d.size() >= 12) {
        std::snprintf(vendor, sizeof vendor, "%04x", d[8] | (d[9] << 8));
        std::snprintf(product, sizeof product, "%04x", d[10] | (d[11] << 8));
    }
    std::snprintf(bus, sizeof bus, "%03u", s_->options.bus);
    std::snprintf(address, sizeof address, "%03u", s_->options.address);
    std::snprintf(busnum, sizeof busnum, "%u", s_->options.bus);
    std::snprintf(devnum, sizeof devnum, "%u", s_->options.address);
    std::snprintf(minor, sizeof minor, "%u", (s_->options.bus - 1) * 128 + s_->options.address - 1);
    std::snprintf(dev, sizeof dev, "189:%s", minor);
    {
        std::lock_guard<std::mutex> g(s_->lock);
        s_->gone = false;
        s_->droppedOff = false;
    }
    gchar *path = umockdev_testbed_add_device(
        testbed, "usb", s_->options.name, nullptr, "idVendor", vendor, "idProduct", product, "busnum", busnum,
        "devnum", devnum, "speed", "480", "bConfigurationValue", "1", "bNumConfigurations", "1", "dev", dev, nullptr,
        "DEVNAME", s_->devnode.c_str(), "DEVTYPE", "usb_device", "BUSNUM", bus, "DEVNUM", address, "MAJOR", "189",
        "MINOR", minor, nullptr);
    s_->syspath = path ? path : "";
    g_free(path);
    /* The node itself: an empty file; the preload routes its ioctls. */
    gchar *root = umockdev_testbed_get_root_dir(testbed);
    const std::string node = std::string(root) + s_->devnode;
    g_free(root);
    g_mkdir_with_parents(node.substr(0, node.rfind('/')).c_str(), 0755);
    if (FILE *f = std::fopen(node.c_str(), "w")) std::fclose(f);
    chmod(node.c_str(), 0666);
    umockdev_testbed_set_attribute_binary(testbed, s_->syspath.c_str(), "descriptors",
                                          const_cast<guint8 *>(d.data()), static_cast<gint>(d.size()));
    if (!s_->attached) {
        GError *error = nullptr;
        s_->attached = umockdev_testbed_attach_ioctl(testbed, s_->devnode.c_str(), s_->handler, &error);
        if (error) {
            std::fprintf(stderr, "umockdev: %s\n", error->message);
            g_error_free(error);
        }
    }
    /* Announced again now that the descriptors are in place: a hot-plug
     * listener that looked at the first announcement found none. */
    umockdev_testbed_uevent(testbed, s_->syspath.c_str(), "add");
    std::lock_guard<std::mutex> g(s_->lock);
    s_->plugged = true;
}

void EmulatedCamera::unplug() {
    {
        std::lock_guard<std::mutex> g(s_->lock);
        if (!s_->plugged) return;
        s_->gone = true;
        s_->plugged = false;
        s_->claimOwner = nullptr;
        /* URBs in flight end with -ENODEV, as the kernel kills them. */
        for (auto &entry : s_->clients) {
            Client &c = entry.second;
            while (!c.bulk.empty()) {
                Urb u = c.bulk.front();
                c.bulk.pop_front();
                State::finish(c, u, -ENODEV, 0);
            }
            c.inFrame = false;
        }
    }
    /* The handler stays: a read still in flight gets its ENODEV, as the
     * kernel answers on a disconnected device. */
    umockdev_testbed_remove_device(testbed, s_->syspath.c_str());
}

bool EmulatedCamera::plugged() const {
    std::lock_guard<std::mutex> g(s_->lock);
    return s_->plugged;
}

void EmulatedCamera::setClaimedElsewhere(bool claimed) {
    std::lock_guard<std::mutex> g(s_->lock);
    s_->claimedElsewhere = claimed;
}

void EmulatedCamera::setNoPermission(bool denied) {
    gchar *root = umockdev_testbed_get_root_dir(testbed);
    const std::string node = std::string(root) + s_->devnode;
    g_free(root);
    chmod(node.c_str(), denied ? 0 : 0666);
    setFileOverride(!denied);
}

void EmulatedCamera::setShortControlReads(bool shortReads) {
    std::lock_guard<std::mutex> g(s_->lock);
    s_->shortControlReads = shortReads;
}

bool EmulatedCamera::claimed() const {
    std::lock_guard<std::mutex> g(s_->lock);
    return s_->claimOwner != nullptr;
}

size_t EmulatedCamera::urbsInFlight() const {
    std::lock_guard<std::mutex> g(s_->lock);
    size_t n = 0;
    for (const auto &c : s_->clients) n += c.second.bulk.size() + c.second.done.size();
    return n;
}

size_t EmulatedCamera::bulkUrbs() const {
    std::lock_guard<std::mutex> g(s_->lock);
    return s_->bulkUrbs;
}

size_t EmulatedCamera::largestBulkUrb() const {
    std::lock_guard<std::mutex> g(s_->lock);
    return s_->largestBulkUrb;
}

size_t EmulatedCamera::spoiled() const {
    std::lock_guard<std::mutex> g(s_->lock);
    return s_->spoiled;
}

bool EmulatedCamera::droppedOff() const {
    std::lock_guard<std::mutex> g(s_->lock);
    return s_->droppedOff;
}

}  // namespace usbemu
