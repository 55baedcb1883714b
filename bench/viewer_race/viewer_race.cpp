// viewer_race: times a picture viewer as its user sees it, by polling the
// screen of an X server that nothing else draws on (run.sh starts an Xvfb).
//
//   viewer_race --header
//   viewer_race [OPTIONS] NAME KEY -- COMMAND [ARG...]
//
// For each round it launches COMMAND twice, each time with fresh settings
// (HOME and the XDG folders in a new temporary folder), and measures
//   - launch to the viewer's top-level window mapped;
//   - launch to the first picture shown;
//   - launch 1: the peak memory (VmHWM) of the process tree 8 s after launch,
//     then KEY pressed --nexts times, each after the picture settled and a
//     short pause, key to the new picture shown;
//   - launch 2: KEY pressed as soon as the first picture is shown ("first
//     next": the viewer's start-up work still competes with it).
// It prints one table row of medians on stdout and every sample on stderr.
//
// "Shown" is read from the screen: the central area of the window (a third
// of its width and height) is grabbed every few milliseconds and hashed. A
// picture is shown when that area holds many distinct colours (an empty
// viewer, a tool bar or a file list hold few; a photo holds thousands) and
// then stays unchanged for the settle time; the moment recorded is the first
// grab of that final state, so a viewer that draws a coarse preview first is
// timed to its final picture. After a key, the area must first change from
// what it showed before.
//
// While it runs, the program is the X server's window manager, in the least
// a window manager can be: every top-level window that is not a dialog is
// placed at 0,0 and kept at the requested size (1280 x 900), before it is
// mapped, so that no viewer draws its first picture at one size and then
// again at another, and the window gets the keyboard focus.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <dirent.h>
#include <fcntl.h>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = double;

struct TOptions {
  int rounds = 3;
  int nexts = 5;
  int width = 1280;
  int height = 900;
  Ms settleMs = 250;    // unchanged this long: the picture is final
  Ms gapMs = 500;       // a user's pause between a still picture and the next key
  Ms memoryAtMs = 8000; // VmHWM is read this long after launch
  Ms timeoutMs = 15000; // a picture that does not come by then: no figure
  Ms pollMs = 4;
  int pictureColours = 3000; // distinct colours that make the area a picture
  std::string name;
  std::string key;
  std::vector<std::string> command;
  std::string log = "/dev/null"; // the viewers' own output
};

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// --- the screen -----------------------------------------------------------

// The area's mean colour in each cell of a coarse grid: a viewer that
// sharpens the picture it already shows changes the hash but hardly these,
// another photo changes them a lot.
constexpr int kGrid = 8;
using TCoarse = std::array<uint8_t, kGrid * kGrid * 3>;

struct TSample {
  uint64_t hash = 0;
  bool picture = false;
  TCoarse coarse{};
  Clock::time_point at;
};

// Mean difference per cell and channel, 0..255.
double CoarseDistance(const TCoarse& a, const TCoarse& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / double(a.size());
}

class TScreen {
public:
  explicit TScreen(Display* dpy) : dpy_(dpy), root_(DefaultRootWindow(dpy)) {}

  void SetArea(int x, int y, int w, int h) { x_ = x; y_ = y; w_ = w; h_ = h; }

  TSample Grab() {
    TSample s;
    s.at = Clock::now();
    XImage* img = XGetImage(dpy_, root_, x_, y_, unsigned(w_), unsigned(h_), AllPlanes, ZPixmap);
    if (!img) return s;
    uint64_t hash = 1469598103934665603ull; // FNV-1a
    seen_.reset();
    int colours = 0;
    std::array<uint64_t, kGrid * kGrid * 3> sums{};
    // A 24-bit screen comes as 32-bit pixels; XGetPixel serves any other.
    const bool fast = img->bits_per_pixel == 32;
    for (int y = 0; y < h_; ++y) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(img->data + size_t(y) * size_t(img->bytes_per_line));
      for (int x = 0; x < w_; ++x) {
        uint32_t p = fast ? row[x] & 0xFFFFFFu : uint32_t(XGetPixel(img, x, y)) & 0xFFFFFFu;
        hash = (hash ^ p) * 1099511628211ull;
        if (!seen_.test(p)) { seen_.set(p); ++colours; }
        size_t cell = size_t((y * kGrid / h_) * kGrid + x * kGrid / w_) * 3;
        sums[cell] += (p >> 16) & 0xFF;
        sums[cell + 1] += (p >> 8) & 0xFF;
        sums[cell + 2] += p & 0xFF;
      }
    }
    const uint64_t perCell = std::max<uint64_t>(1, uint64_t(w_ / kGrid) * uint64_t(h_ / kGrid));
    for (size_t i = 0; i < sums.size(); ++i) s.coarse[i] = uint8_t(std::min<uint64_t>(255, sums[i] / perCell));
    XDestroyImage(img);
    s.hash = hash;
    s.picture = colours >= pictureColours_;
    return s;
  }

  void SetPictureColours(int n) { pictureColours_ = n; }

private:
  Display* dpy_;
  Window root_;
  int x_ = 0, y_ = 0, w_ = 1, h_ = 1;
  int pictureColours_ = 3000;
  std::bitset<(1u << 24)> seen_;
};

// --- the window manager ---------------------------------------------------

class TMiniWm {
public:
  TMiniWm(Display* dpy, int w, int h) : dpy_(dpy), root_(DefaultRootWindow(dpy)), w_(w), h_(h) {
    XSetErrorHandler(&IgnoreErrors);
    XSelectInput(dpy_, root_, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(dpy_, False);
    if (redirectRefused_) {
      std::fprintf(stderr, "viewer_race: another window manager runs on this display\n");
      std::exit(2);
    }
  }

  // Handles what has arrived; returns when the queue is empty.
  void Pump() {
    while (XPending(dpy_)) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      switch (ev.type) {
      case MapRequest: OnMapRequest(ev.xmaprequest.window); break;
      case ConfigureRequest: OnConfigureRequest(ev.xconfigurerequest); break;
      case MapNotify:
        if (ev.xmap.window == main_ && !mapped_) {
          mapped_ = Clock::now();
          XSetInputFocus(dpy_, main_, RevertToPointerRoot, CurrentTime);
        }
        break;
      case DestroyNotify:
        if (ev.xdestroywindow.window == main_) main_ = None;
        break;
      default: break;
      }
    }
  }

  void Reset() { main_ = None; mapped_.reset(); }
  std::optional<Clock::time_point> Mapped() const { return mapped_; }
  Window Main() const { return main_; }

  // Without a window manager's click-to-focus, a viewer may lose the focus
  // to a window it maps later; give it back before each key.
  void Focus() {
    if (main_ != None) XSetInputFocus(dpy_, main_, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
  }

private:
  static int IgnoreErrors(Display*, XErrorEvent* e) {
    // BadAccess on the first SelectInput: another client holds the redirect.
    if (e->error_code == BadAccess) redirectRefused_ = true;
    return 0;
  }

  bool IsDialog(Window w) {
    Window owner = None;
    return XGetTransientForHint(dpy_, w, &owner) && owner != None;
  }

  void OnMapRequest(Window w) {
    if (std::getenv("VIEWER_RACE_TRACE")) {
      XWindowAttributes a{};
      XGetWindowAttributes(dpy_, w, &a);
      std::fprintf(stderr, "    map request 0x%lx %dx%d%s\n", w, a.width, a.height,
                   IsDialog(w) ? " dialog" : "");
    }
    if (!IsDialog(w)) {
      XMoveResizeWindow(dpy_, w, 0, 0, unsigned(w_), unsigned(h_));
      if (main_ == None) main_ = w;
    }
    XMapWindow(dpy_, w);
    XSync(dpy_, False);
  }

  void OnConfigureRequest(const XConfigureRequestEvent& r) {
    XWindowChanges c{};
    c.x = r.x; c.y = r.y; c.width = r.width; c.height = r.height;
    c.border_width = r.border_width; c.sibling = r.above; c.stack_mode = r.detail;
    unsigned long mask = r.value_mask;
    if (!IsDialog(r.window)) {
      c.x = 0; c.y = 0; c.width = w_; c.height = h_;
      mask |= CWX | CWY | CWWidth | CWHeight;
    }
    XConfigureWindow(dpy_, r.window, unsigned(mask), &c);
  }

  Display* dpy_;
  Window root_;
  int w_, h_;
  Window main_ = None;
  std::optional<Clock::time_point> mapped_;
  static inline bool redirectRefused_ = false;
};

// --- the viewer's process ---------------------------------------------------

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

class TViewerProcess {
public:
  TViewerProcess(const std::vector<std::string>& command, const std::string& log,
                 Clock::time_point& launched) {
    char tmpl[] = "/tmp/viewer-race-home-XXXXXX";
    if (!mkdtemp(tmpl)) { std::perror("mkdtemp"); std::exit(2); }
    home_ = tmpl;
    for (const char* sub : {"/config", "/cache", "/data", "/state", "/runtime"})
      mkdir((home_ + sub).c_str(), 0700);
    launched = Clock::now();
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (out >= 0) {
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        close(out);
      }
      setenv("HOME", home_.c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home_ + "/config").c_str(), 1);
      setenv("XDG_CACHE_HOME", (home_ + "/cache").c_str(), 1);
      setenv("XDG_DATA_HOME", (home_ + "/data").c_str(), 1);
      setenv("XDG_STATE_HOME", (home_ + "/state").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (home_ + "/runtime").c_str(), 1);
      std::vector<char*> argv;
      for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      std::perror(argv[0]);
      _exit(127);
    }
    setpgid(pid_, pid_);
  }

  ~TViewerProcess() {
    kill(-pid_, SIGTERM);
    if (!WaitExit(3000)) {
      kill(-pid_, SIGKILL);
      WaitExit(3000);
    }
    nftw(home_.c_str(), &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }

  bool Alive() {
    int status = 0;
    return waitpid(pid_, &status, WNOHANG) == 0;
  }

  // The largest VmHWM in the process tree, in MB: some viewers hand their
  // pictures to a helper process.
  double PeakMemoryMb() const {
    std::map<pid_t, pid_t> parent;
    if (DIR* d = opendir("/proc")) {
      while (dirent* e = readdir(d)) {
        pid_t p = pid_t(std::atoi(e->d_name));
        if (p <= 0) continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t ppid;
        rest >> state >> ppid;
        parent[p] = ppid;
      }
      closedir(d);
    }
    long bestKb = 0;
    for (const auto& [p, pp] : parent) {
      pid_t a = p;
      for (int depth = 0; depth < 64 && a > 1 && a != pid_; ++depth) {
        auto it = parent.find(a);
        a = it == parent.end() ? 0 : it->second;
      }
      if (a != pid_) continue;
      std::ifstream status("/proc/" + std::to_string(p) + "/status");
      std::string line;
      while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) bestKb = std::max(bestKb, std::atol(line.c_str() + 6));
    }
    return double(bestKb) / 1024.0;
  }

private:
  bool WaitExit(int ms) {
    auto t0 = Clock::now();
    while (MsSince(t0) < ms) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_ || (r < 0 && errno == ECHILD)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  pid_t pid_ = -1;
  std::string home_;
};

// --- one launch ------------------------------------------------------------

struct TLaunch {
  std::optional<Ms> mapped, first, firstNext, memoryMb;
  std::vector<Ms> nexts;
  int lostKeys = 0; // keys after which no other photo settled in time
};

class TRace {
  // Two of the race's photos differ by 20 or more per cell; the same photo
  // drawn again, smoother or sharper, by far less.
  static constexpr double kOtherPhoto = 12;

public:
  TRace(const TOptions& o, Display* dpy) : o_(o), dpy_(dpy), screen_(dpy), wm_(dpy, o.width, o.height) {
    screen_.SetArea(o.width / 3, o.height / 3, o.width / 3, o.height / 3);
    screen_.SetPictureColours(o.pictureColours);
    KeySym sym = XStringToKeysym(o.key.c_str());
    keycode_ = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
    if (keycode_ == 0) {
      std::fprintf(stderr, "viewer_race: unknown key %s\n", o.key.c_str());
      std::exit(2);
    }
  }

  TLaunch Run(bool firstNextOnly) {
    TLaunch r;
    wm_.Reset();
    Clock::time_point t0;
    TViewerProcess viewer(o_.command, o_.log, t0);
    while (!wm_.Mapped() && MsSince(t0) < o_.timeoutMs && viewer.Alive()) Wait();
    if (!wm_.Mapped()) return r;
    r.mapped = std::chrono::duration<double, std::milli>(*wm_.Mapped() - t0).count();
    auto shown = WaitSettledPicture(std::nullopt, t0, o_.settleMs);
    if (!shown) return r;
    r.first = std::chrono::duration<double, std::milli>(shown->at - t0).count();
    if (firstNextOnly) {
      r.firstNext = PressAndTime(*shown);
      if (!r.firstNext) ++r.lostKeys;
      return r;
    }
    while (MsSince(t0) < o_.memoryAtMs) Wait();
    r.memoryMb = viewer.PeakMemoryMb();
    for (int i = 0; i < o_.nexts; ++i) {
      // The key comes after the picture stood still for the pause, so a
      // viewer still refining the last one is not timed on the next.
      auto before = WaitSettledPicture(std::nullopt, Clock::now(), std::max(o_.gapMs, o_.settleMs));
      if (!before) break;
      auto t = PressAndTime(*before);
      if (!t) {
        ++r.lostKeys;
        break;
      }
      r.nexts.push_back(*t);
    }
    return r;
  }

private:
  void Wait() {
    wm_.Pump();
    std::this_thread::sleep_for(std::chrono::microseconds(int(o_.pollMs * 1000)));
  }

  // The first grab of a picture that then stays unchanged for the settle
  // time; with `differentFrom`, only another photo than that one counts.
  std::optional<TSample> WaitSettledPicture(const std::optional<TSample>& differentFrom,
                                            Clock::time_point since, Ms settleMs) {
    std::optional<TSample> candidate;
    while (MsSince(since) < o_.timeoutMs) {
      wm_.Pump();
      TSample s = screen_.Grab();
      if (trace_ && s.hash != lastTraced_) {
        std::fprintf(stderr, "    %8.1f ms  area %016llx%s, %.1f from the last photo\n", MsSince(since),
                     (unsigned long long)s.hash, s.picture ? " picture" : "",
                     differentFrom ? CoarseDistance(s.coarse, differentFrom->coarse) : 0.0);
        lastTraced_ = s.hash;
      }
      bool counts = s.picture && (!differentFrom || CoarseDistance(s.coarse, differentFrom->coarse) >= kOtherPhoto);
      if (!counts) {
        candidate.reset();
      } else if (!candidate || candidate->hash != s.hash) {
        candidate = s;
      } else if (std::chrono::duration<double, std::milli>(s.at - candidate->at).count() >= settleMs) {
        return candidate;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(int(o_.pollMs * 1000)));
    }
    return std::nullopt;
  }

  std::optional<Ms> PressAndTime(const TSample& before) {
    wm_.Focus();
    auto t = Clock::now();
    if (trace_) std::fprintf(stderr, "    key\n");
    XTestFakeKeyEvent(dpy_, keycode_, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, keycode_, False, CurrentTime);
    XFlush(dpy_);
    auto shown = WaitSettledPicture(before, t, o_.settleMs);
    if (!shown) return std::nullopt;
    return std::chrono::duration<double, std::milli>(shown->at - t).count();
  }

  const TOptions& o_;
  Display* dpy_;
  TScreen screen_;
  TMiniWm wm_;
  KeyCode keycode_ = 0;
  // VIEWER_RACE_TRACE=1: every change of the central area, to see why a
  // viewer's figure is missing or odd.
  bool trace_ = std::getenv("VIEWER_RACE_TRACE") != nullptr;
  uint64_t lastTraced_ = 0;
};

// --- figures -----------------------------------------------------------------

std::optional<double> Median(std::vector<double> v) {
  if (v.empty()) return std::nullopt;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "lost": the viewer was sent the key but showed no other photo.
std::string Cell(std::optional<double> v, const char* unit, int lost = 0) {
  if (!v) return lost ? "lost" : "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f %s", *v, unit);
  return buf;
}

void PrintHeader() {
  std::printf("%-8s %14s %16s %12s %14s %10s\n", "viewer", "launch->mapped", "launch->picture",
              "first next", "next (median)", "VmHWM");
}

void PrintSamples(const char* what, const std::vector<double>& v) {
  std::fprintf(stderr, "  %-15s", what);
  for (double x : v) std::fprintf(stderr, " %.0f", x);
  std::fprintf(stderr, "\n");
}

int Usage() {
  std::fprintf(stderr,
               "usage: viewer_race --header\n"
               "       viewer_race [--rounds N] [--nexts N] [--settle MS] [--gap MS]\n"
               "                   [--size WxH] [--log FILE] NAME KEY -- COMMAND [ARG...]\n");
  return 2;
}

std::optional<TOptions> ParseArgs(int argc, char** argv) {
  TOptions o;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0 && argv[i][2] != 0; i += 2) {
    if (i + 1 >= argc) return std::nullopt;
    std::string flag = argv[i];
    const char* v = argv[i + 1];
    if (flag == "--rounds") o.rounds = std::atoi(v);
    else if (flag == "--nexts") o.nexts = std::atoi(v);
    else if (flag == "--settle") o.settleMs = std::atof(v);
    else if (flag == "--gap") o.gapMs = std::atof(v);
    else if (flag == "--log") o.log = v;
    else if (flag == "--size") {
      if (std::sscanf(v, "%dx%d", &o.width, &o.height) != 2) return std::nullopt;
    } else return std::nullopt;
  }
  if (argc - i < 4 || std::strcmp(argv[i + 2], "--") != 0) return std::nullopt;
  o.name = argv[i];
  o.key = argv[i + 1];
  for (int j = i + 3; j < argc; ++j) o.command.push_back(argv[j]);
  if (o.rounds < 1 || o.nexts < 0 || o.width < 3 || o.height < 3) return std::nullopt;
  return o;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--header") == 0) {
    PrintHeader();
    return 0;
  }
  auto options = ParseArgs(argc, argv);
  if (!options) return Usage();
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "viewer_race: cannot open the display\n");
    return 2;
  }
  int ev, er, major, minor;
  if (!XTestQueryExtension(dpy, &ev, &er, &major, &minor)) {
    std::fprintf(stderr, "viewer_race: the X server has no XTEST\n");
    return 2;
  }
  auto race = std::make_unique<TRace>(*options, dpy);
  std::vector<double> mapped, first, firstNext, nexts, memory;
  int firstNextLost = 0, nextLost = 0;
  std::fprintf(stderr, "%s:\n", options->name.c_str());
  for (int round = 0; round < options->rounds; ++round) {
    for (bool firstNextOnly : {false, true}) {
      TLaunch r = race->Run(firstNextOnly);
      if (r.mapped) mapped.push_back(*r.mapped);
      if (r.first) first.push_back(*r.first);
      if (r.firstNext) firstNext.push_back(*r.firstNext);
      if (r.memoryMb) memory.push_back(*r.memoryMb);
      nexts.insert(nexts.end(), r.nexts.begin(), r.nexts.end());
      (firstNextOnly ? firstNextLost : nextLost) += r.lostKeys;
    }
  }
  PrintSamples("mapped", mapped);
  PrintSamples("first picture", first);
  PrintSamples("first next", firstNext);
  PrintSamples("next", nexts);
  PrintSamples("VmHWM MB", memory);
  std::fprintf(stderr, "  keys lost       first next %d, next %d\n", firstNextLost, nextLost);
  std::printf("%-8s %14s %16s %12s %14s %10s\n", options->name.c_str(),
              Cell(Median(mapped), "ms").c_str(), Cell(Median(first), "ms").c_str(),
              Cell(Median(firstNext), "ms", firstNextLost).c_str(),
              Cell(Median(nexts), "ms", nextLost).c_str(),
              Cell(Median(memory), "MB").c_str());
  std::fflush(stdout);
  XCloseDisplay(dpy);
  return 0;
}
