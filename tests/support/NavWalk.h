#pragma once

// A walk through a disc with an independent DVD player (libdvdnav): which titles start and
// which menu pages stop with which button highlighted, with a callback that presses buttons
// on a menu page. libdvdnav stops the whole program with an assertion on some faulty discs,
// so a walk can run in a child process of its own.

#include <dvdnav/dvdnav.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace navwalk {

// One observation of the player: a title that started, or a still menu page with the
// highlighted button.
struct Step {
  int title = 0;  // title started, 0 for a menu page
  int pgc = 0;    // video manager menu PGC of a menu page (page j is PGC j + 1)
  int button = 0; // highlighted button on a menu page
  // Sector of the menu page's NAV pack in VIDEO_TS.VOB: tells the pages apart where the
  // player names no PGC. Not compared.
  uint32_t sector = 0;
  // Chapter a title starts with (1 unless it was started from a later chapter). Not compared.
  int part = 0;
  bool operator==(const Step &o) const { return title == o.title && pgc == o.pgc && button == o.button; }
};

inline std::ostream &operator<<(std::ostream &os, const Step &s) {
  return s.title ? os << "title " << s.title : os << "menu PGC " << s.pgc << " button " << s.button;
}

// The player names no PGC before it has opened any title set ("Bad VM state").
constexpr int kUnknownPgc = -1;
constexpr Step title(int t) {
  return {t, 0, 0, 0, 1};
}
constexpr Step menu(int pgc, int button) {
  return {0, pgc, button, 0};
}

// At a menu page: the player and the highlighted button; true goes on (after pressing a
// button), false ends the walk.
using MenuAction = std::function<bool(dvdnav_t *nav, int button)>;

class Player {
public:
  explicit Player(const std::filesystem::path &root) {
    if (dvdnav_open(&m_nav, root.c_str()) != DVDNAV_STATUS_OK)
      m_nav = nullptr;
    else
      dvdnav_set_readahead_flag(m_nav, 0);
  }
  ~Player() {
    if (m_nav)
      dvdnav_close(m_nav);
  }
  Player(const Player &) = delete;
  Player &operator=(const Player &) = delete;
  bool ok() const { return m_nav != nullptr; }

  // Plays until `count` steps were seen, the player stops or errs; at a menu page `onMenu`
  // may press a button (else the walk ends there).
  std::vector<Step> run(size_t count, const MenuAction &onMenu = {}) {
    std::vector<Step> steps;
    int lastTitle = 0; // title of the last cell played since the last menu page
    uint8_t buf[DVD_VIDEO_LB_LEN];
    for (long guard = 0; guard < 2000000 && steps.size() < count; ++guard) {
      int32_t event = 0, len = 0;
      if (dvdnav_get_next_block(m_nav, buf, &event, &len) != DVDNAV_STATUS_OK) {
        m_error = dvdnav_err_to_string(m_nav);
        break;
      }
      if (event == DVDNAV_STOP) {
        m_stopped = true;
        break;
      }
      if (event == DVDNAV_WAIT) {
        dvdnav_wait_skip(m_nav);
      } else if (event == DVDNAV_CELL_CHANGE) {
        // A title starts at its first chapter, or at a later one when it was started from
        // there (the first cell of another title than the one seen last).
        int32_t title = 0, part = 0;
        if (dvdnav_is_domain_vts(m_nav) &&
            dvdnav_current_title_info(m_nav, &title, &part) == DVDNAV_STATUS_OK &&
            (part == 1 || title != lastTitle)) {
          steps.push_back({title, 0, 0, 0, part});
          if (OnStep)
            OnStep(steps.back());
        }
        if (dvdnav_is_domain_vts(m_nav))
          lastTitle = title;
      } else if (event == DVDNAV_STILL_FRAME) {
        if (!dvdnav_is_domain_vmgm(m_nav)) {
          dvdnav_still_skip(m_nav);
          continue;
        }
        int32_t button = 0, title = -1, pgcn = 0, pgn = 0;
        dvdnav_get_current_highlight(m_nav, &button);
        if (dvdnav_current_title_program(m_nav, &title, &pgcn, &pgn) != DVDNAV_STATUS_OK)
          pgcn = kUnknownPgc;
        const pci_t *pci = dvdnav_get_current_nav_pci(m_nav);
        steps.push_back({0, pgcn, button, pci ? pci->pci_gi.nv_pck_lbn : 0, 0});
        lastTitle = 0;
        if (OnStep)
          OnStep(steps.back());
        if (steps.size() >= count || !onMenu || !onMenu(m_nav, button))
          break;
      }
    }
    return steps;
  }

  bool stopped() const { return m_stopped; }
  const std::string &error() const { return m_error; }

  // Told of every step as soon as it is seen.
  std::function<void(const Step &)> OnStep;

private:
  dvdnav_t *m_nav = nullptr;
  bool m_stopped = false;
  std::string m_error;
};

// What a walk in a child process gives back.
struct Walk {
  std::vector<Step> steps;
  bool stopped = false; // the player reached its end
  std::string error;    // the player's error, or how the child process ended
};

// Player(root).run(count, onMenu) in a child process. A child that does not end normally
// (an assertion of libdvdnav) is reported in `error`, with the steps it reported before.
inline Walk walkInChild(const std::filesystem::path &root, size_t count, const MenuAction &onMenu = {}) {
  Walk walk;
  int fds[2];
  if (pipe(fds) != 0) {
    walk.error = "no pipe";
    return walk;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    walk.error = "no child process";
    return walk;
  }
  if (pid == 0) {
    close(fds[0]);
    // Each step is written as soon as it is seen, so that a crash keeps the steps before it.
    auto put = [&](const std::string &line) {
      for (size_t done = 0; done < line.size();) {
        const ssize_t n = write(fds[1], line.data() + done, line.size() - done);
        if (n <= 0)
          break;
        done += size_t(n);
      }
    };
    Player player(root);
    if (!player.ok()) {
      put("E the player cannot open the disc\n");
      _exit(0);
    }
    player.OnStep = [&](const Step &s) {
      put("S " + std::to_string(s.title) + " " + std::to_string(s.pgc) + " " + std::to_string(s.button) +
          " " + std::to_string(s.sector) + " " + std::to_string(s.part) + "\n");
    };
    player.run(count, onMenu);
    if (player.stopped())
      put("X\n");
    if (!player.error().empty())
      put("E " + player.error() + "\n");
    close(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    text.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "S") {
      Step s;
      words >> s.title >> s.pgc >> s.button >> s.sector >> s.part;
      walk.steps.push_back(s);
    } else if (kind == "X") {
      walk.stopped = true;
    } else if (kind == "E") {
      walk.error = line.substr(2);
    }
  }
  if (WIFSIGNALED(status))
    walk.error = "the player stopped with signal " + std::to_string(WTERMSIG(status)) +
                 (walk.error.empty() ? "" : " after: " + walk.error);
  return walk;
}

} // namespace navwalk
