// Follows one top-level window on the X display and takes what the server shows of it: the
// screen area of the window, through shared memory, every few milliseconds and at once after each
// configure notification. Where a compositor draws the screen it takes the screen from the
// window's top-left corner to the screen's edges: a compositor draws the window as it last took
// it, at the size it had then, for a frame or two after the server has applied a new size, so the
// window's area as the server has it would cut or pad a whole picture of the old size. Writes an
// index of frames (time, geometry as the server has it, hash) and the pictures themselves, once
// per distinct picture.
//
//   bench_frames_watch --winid FILE --ready FILE --out PREFIX [--interval-us N] [--timeout-s N]
//
// PREFIX.idx: "f <ns> <x> <y> <w> <h> <frame x> <frame y> <frame w> <frame h> <hash> <offset|-1>
// <taken x> <taken y> <taken w> <taken h>" when the picture or the geometry changed, "ev <ns>
// <what> ..." for the window's notifications, "end <ns>"; first, where the screen beyond the
// window is taken, "desktop <offset> <w> <h>": the screen before the window was mapped.
// PREFIX.raw: the pictures, 4 bytes a pixel (B, G, R, pad), rows of taken w pixels.
// Times are CLOCK_MONOTONIC, as the driver's steps.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>
#include <unordered_map>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int)
{
    stopRequested = 1;
}

long long Now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T>
Reply<T> Take(T* reply)
{
    return Reply<T>(reply, &std::free);
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// The pixel bytes without the pad byte, which the server leaves as it likes.
std::uint64_t Hash(const unsigned char* pixels, std::size_t count)
{
    std::uint64_t hash = 1469598103934665603ULL;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t pixel;
        std::memcpy(&pixel, pixels + 4 * i, 4);
        hash = (hash ^ (pixel & 0x00FFFFFFu)) * 1099511628211ULL;
    }
    return hash;
}

class Watcher {
public:
    Watcher(xcb_connection_t* connection, xcb_window_t client, const std::string& prefix)
        : c(connection),
          client(client),
          index(std::fopen((prefix + ".idx").c_str(), "w")),
          raw(std::fopen((prefix + ".raw").c_str(), "wb"))
    {
        if (!index || !raw)
            throw std::runtime_error("cannot write " + prefix);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        root = screen->root;
        screenW = screen->width_in_pixels;
        screenH = screen->height_in_pixels;
        const std::size_t bytes = static_cast<std::size_t>(screenW) * screenH * 4;
        shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shmId < 0)
            throw std::runtime_error("no shared memory");
        pixels = static_cast<unsigned char*>(shmat(shmId, nullptr, 0));
        shmctl(shmId, IPC_RMID, nullptr);
        segment = xcb_generate_id(c);
        xcb_shm_attach(c, segment, static_cast<std::uint32_t>(shmId), 0);
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, client, XCB_CW_EVENT_MASK, &mask);
        FindFrame();
        composited = HasCompositor();
        if (composited)
            TakeDesktop();
        auto attributes = Take(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, client), nullptr));
        mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        xcb_flush(c);
    }
    ~Watcher()
    {
        std::fprintf(index, "end %lld\n", Now());
        std::fclose(index);
        std::fclose(raw);
        shmdt(pixels);
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // False once the window is gone.
    bool Step()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            Handle(event);
            std::free(event);
        }
        if (xcb_connection_has_error(c))
            return false;
        if (!gone && mapped)
            Grab();
        return !gone;
    }

private:
    bool HasCompositor()
    {
        const char name[] = "_NET_WM_CM_S0";
        auto atom = Take(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr));
        if (!atom)
            return false;
        auto owner = Take(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
        return owner && owner->owner != XCB_NONE;
    }

    // The screen before the window is mapped: what the screen beyond the window shows.
    void TakeDesktop()
    {
        auto image = Take(xcb_shm_get_image_reply(c,
                                                  xcb_shm_get_image(c, root, 0, 0, static_cast<std::uint16_t>(screenW),
                                                                    static_cast<std::uint16_t>(screenH), ~0u,
                                                                    XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
                                                  nullptr));
        if (!image)
            throw std::runtime_error("cannot take the screen");
        const std::size_t count = static_cast<std::size_t>(screenW) * screenH;
        std::fprintf(index, "desktop %lld %d %d\n", written, screenW, screenH);
        std::fwrite(pixels, 4, count, raw);
        written += static_cast<long long>(count) * 4;
    }

    void FindFrame()
    {
        xcb_window_t window = client;
        for (;;) {
            auto tree = Take(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
            if (!tree || tree->parent == root || tree->parent == XCB_NONE)
                break;
            window = tree->parent;
        }
        if (window != frame && window != client) {
            const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
        }
        frame = window;
    }

    void Handle(xcb_generic_event_t* event)
    {
        const long long t = Now();
        switch (event->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY: {
            auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            std::fprintf(index, "ev %lld configure %s %d %d %d %d\n", t, e->window == client ? "client" : "frame", e->x,
                         e->y, e->width, e->height);
            break;
        }
        case XCB_MAP_NOTIFY:
            if (reinterpret_cast<xcb_map_notify_event_t*>(event)->window == client) {
                mapped = true;
                std::fprintf(index, "ev %lld map\n", t);
            }
            break;
        case XCB_UNMAP_NOTIFY:
            if (reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window == client) {
                mapped = false;
                std::fprintf(index, "ev %lld unmap\n", t);
            }
            break;
        case XCB_REPARENT_NOTIFY:
            std::fprintf(index, "ev %lld reparent\n", t);
            FindFrame();
            break;
        case XCB_DESTROY_NOTIFY:
            if (reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == client) {
                gone = true;
                std::fprintf(index, "ev %lld destroy\n", t);
            }
            break;
        default:
            break;
        }
    }

    bool Geometry(xcb_window_t window, Rect& rect)
    {
        auto geometry = Take(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
        auto at = Take(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr));
        if (!geometry || !at)
            return false;
        rect = {at->dst_x, at->dst_y, geometry->width, geometry->height};
        return true;
    }

    void Grab()
    {
        Rect area, frameArea;
        if (!Geometry(client, area) || !Geometry(frame, frameArea))
            return;
        // What of the window is on the screen.
        const int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
        const int x1 = composited ? screenW : std::min(area.x + area.w, screenW);
        const int y1 = composited ? screenH : std::min(area.y + area.h, screenH);
        if (x1 <= x0 || y1 <= y0)
            return;
        const Rect shown{x0, y0, x1 - x0, y1 - y0};
        const long long t = Now();
        auto image = Take(xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, root, static_cast<std::int16_t>(shown.x), static_cast<std::int16_t>(shown.y),
                              static_cast<std::uint16_t>(shown.w), static_cast<std::uint16_t>(shown.h), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
            nullptr));
        // Resized between the two, the picture was taken at the old size: the next grab is right.
        Rect after;
        if (!image || !Geometry(client, after) || !(after == area))
            return;
        const std::size_t count = static_cast<std::size_t>(shown.w) * shown.h;
        const std::uint64_t hash = Hash(pixels, count);
        if (hash == lastHash && area == lastArea && frameArea == lastFrame && shown == lastShown)
            return;
        lastHash = hash;
        lastArea = area;
        lastFrame = frameArea;
        lastShown = shown;
        long long offset = -1;
        if (stored.find(hash) == stored.end()) {
            offset = written;
            std::fwrite(pixels, 4, count, raw);
            written += static_cast<long long>(count) * 4;
            stored[hash] = offset;
        }
        // The picture is of the shown part; the window's own geometry beside it.
        std::fprintf(index, "f %lld %d %d %d %d %d %d %d %d %016llx %lld %d %d %d %d\n", t, area.x, area.y, area.w,
                     area.h, frameArea.x, frameArea.y, frameArea.w, frameArea.h, static_cast<unsigned long long>(hash),
                     offset, shown.x, shown.y, shown.w, shown.h);
    }

    xcb_connection_t* c;
    xcb_window_t client;
    xcb_window_t frame = XCB_NONE;
    xcb_window_t root = XCB_NONE;
    int screenW = 0, screenH = 0;
    int shmId = -1;
    unsigned char* pixels = nullptr;
    xcb_shm_seg_t segment = 0;
    std::FILE* index;
    std::FILE* raw;
    bool composited = false;
    bool mapped = false;
    bool gone = false;
    std::uint64_t lastHash = 0;
    Rect lastArea, lastFrame, lastShown;
    std::unordered_map<std::uint64_t, long long> stored;
    long long written = 0;
};

} // namespace

int main(int argc, char** argv)
{
    std::string winIdFile, readyFile, prefix;
    long intervalUs = 2000;
    long timeoutS = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--winid")
            winIdFile = argv[i + 1];
        else if (name == "--ready")
            readyFile = argv[i + 1];
        else if (name == "--out")
            prefix = argv[i + 1];
        else if (name == "--interval-us")
            intervalUs = std::atol(argv[i + 1]);
        else if (name == "--timeout-s")
            timeoutS = std::atol(argv[i + 1]);
    }
    if (winIdFile.empty() || prefix.empty()) {
        std::fprintf(stderr, "usage: bench_frames_watch --winid FILE --ready FILE --out PREFIX [--interval-us N]\n");
        return 2;
    }
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);
    const long long deadline = Now() + timeoutS * 1000000000LL;
    while (!Exists(winIdFile)) {
        if (stopRequested || Now() > deadline)
            return 1;
        usleep(2000);
    }
    unsigned long long id = 0;
    if (std::FILE* file = std::fopen(winIdFile.c_str(), "r")) {
        if (std::fscanf(file, "%llu", &id) != 1)
            id = 0;
        std::fclose(file);
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!id || xcb_connection_has_error(c)) {
        std::fprintf(stderr, "bench_frames_watch: no window id or no display\n");
        return 1;
    }
    try {
        Watcher watcher(c, static_cast<xcb_window_t>(id), prefix);
        if (!readyFile.empty())
            if (std::FILE* ready = std::fopen(readyFile.c_str(), "w"))
                std::fclose(ready);
        while (!stopRequested && Now() < deadline && watcher.Step())
            usleep(static_cast<useconds_t>(intervalUs));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_frames_watch: %s\n", e.what());
        xcb_disconnect(c);
        return 1;
    }
    xcb_disconnect(c);
    return 0;
}
