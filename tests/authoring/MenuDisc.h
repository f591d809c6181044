#pragma once

// Synthetic discs with menus for the playback tests: a menu VOB whose NAV packs carry each
// page's buttons (written by the NAV pack writer), and a libdvdnav walk run in a child
// process, since libdvdnav aborts on states it does not expect.

#include "IfoTestDisc.h"
#include "mux/MuxTypes.h"
#include "mux/VobPacks.h"

#include <dvdnav/dvdnav.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace ifotest {

using THighlightPtr = std::shared_ptr<const THighlightInfo>;

// A menu VOB for the record `m`: NAV packs at the VOBU starts, padding elsewhere; the NAV
// packs of cell c carry cellHighlights[c - 1] (none when missing or null).
inline void writeMenuVob(const fs::path &p, const TVobuCollection &m,
                         const std::vector<THighlightPtr> &cellHighlights) {
  std::vector<uint8_t> vob(size_t(m.LastSector + 1) * 2048, 0);
  for (uint32_t s = 0; s <= m.LastSector; ++s) {
    uint8_t *pack = &vob[size_t(s) * 2048];
    packHeader(pack);
    const uint8_t padding[6] = {0, 0, 1, 0xBE, 0x07, 0xEC};
    std::copy(padding, padding + 6, pack + 14);
    std::fill(pack + 20, pack + 2048, 0xFF);
  }
  for (size_t i = 0; i < m.Vobus.size(); ++i) {
    const TVobuData &v = m.Vobus[i];
    const bool lastOfCell = i + 1 == m.Vobus.size() || m.Vobus[i + 1].CellNumber != v.CellNumber;
    const uint32_t end = i + 1 < m.Vobus.size() ? m.Vobus[i + 1].StartSector : m.LastSector + 1;
    TMPEG2_Nav_Pack nav;
    nav.LBN = v.StartSector;
    nav.VobuSPtm = uint32_t(v.StartTime);
    nav.VobuEPtm = uint32_t(v.EndTime);
    nav.VobuEa = end - v.StartSector - 1;
    nav.VobIdn = v.VobNumber;
    nav.CellIdn = v.CellNumber;
    nav.NextVobu = lastOfCell ? 0x3FFFFFFFu : 0x80000000u | (end - v.StartSector);
    if (size_t(v.CellNumber) <= cellHighlights.size())
      nav.Highlight = cellHighlights[size_t(v.CellNumber - 1)];
    nav.HighlightStartPtm = nav.VobuSPtm;
    nav.Serialize(&vob[size_t(v.StartSector) * 2048]);
  }
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char *>(vob.data()), std::streamsize(vob.size()));
}

// One button of a synthetic page: a rectangle in row `row`, its command, neighbours up and
// down in the page's order.
inline TButtonHighlight pageButton(int row, const std::array<uint8_t, 8> &command) {
  TButtonHighlight b;
  b.ColourNumber = 1;
  b.XStart = 100;
  b.XEnd = 400;
  b.YStart = uint16_t(60 + 40 * row);
  b.YEnd = uint16_t(b.YStart + 30);
  b.Command = command;
  return b;
}

// A page's highlight from its buttons' commands, neighbours wrapping up and down.
inline THighlightPtr pageHighlight(const std::vector<std::array<uint8_t, 8>> &commands) {
  auto hl = std::make_shared<THighlightInfo>();
  const int n = int(commands.size());
  for (int i = 0; i < n; ++i) {
    TButtonHighlight b = pageButton(i, commands[size_t(i)]);
    b.Up = uint8_t((i + n - 1) % n + 1);
    b.Down = uint8_t((i + 1) % n + 1);
    b.Left = b.Right = uint8_t(i + 1);
    hl->Buttons.push_back(b);
  }
  return hl;
}

// What a function run in a child process printed, and how the child ended.
struct ChildRun {
  bool exited = false; // ended by _exit, not by a signal (an assertion of libdvdnav)
  std::string out;
  std::string err; // the child's stderr: libdvdread and libdvdnav warnings
};

inline ChildRun runInChild(const std::function<std::string()> &body) {
  char outName[] = "/tmp/vidorra-child-out-XXXXXX", errName[] = "/tmp/vidorra-child-err-XXXXXX";
  const int outFd = mkstemp(outName), errFd = mkstemp(errName);
  ChildRun run;
  if (outFd < 0 || errFd < 0)
    return run;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(errFd, 2);
    const std::string text = body();
    if (write(outFd, text.data(), text.size()) != ssize_t(text.size()))
      _exit(3);
    std::fflush(stderr);
    _exit(0);
  }
  int status = 0;
  if (pid > 0)
    waitpid(pid, &status, 0);
  run.exited = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const auto readAll = [](const char *name) {
    const auto bytes = readFile(name);
    return std::string(bytes.begin(), bytes.end());
  };
  run.out = readAll(outName);
  run.err = readAll(errName);
  close(outFd);
  close(errFd);
  unlink(outName);
  unlink(errName);
  return run;
}

// Plays the disc at `root` and writes one line per step: "menu CELL BUTTON" at each still menu
// page (the page's cell of the menu video, the highlighted button), "title T PART" when a
// title starts playing. At the i-th menu page the
// button presses[i] is activated with the command its NAV pack gives; the walk ends at the
// page after the last press, after maxSteps steps or when the player stops or errs
// ("error TEXT", "stop"). With `menuKey` the remote's menu key is pressed as each title
// starts. `atMenu` may add lines about a page.
inline std::string walkDisc(const fs::path &root, const std::vector<int> &presses, size_t maxSteps,
                            bool menuKey = false,
                            const std::function<void(dvdnav_t *, std::ostream &)> &atMenu = {}) {
  std::ostringstream out;
  dvdnav_t *nav = nullptr;
  if (dvdnav_open(&nav, root.c_str()) != DVDNAV_STATUS_OK)
    return "error open\n";
  dvdnav_set_readahead_flag(nav, 0);
  size_t steps = 0, pressed = 0;
  bool inTitle = false;
  uint8_t buf[2048];
  for (int guard = 0; guard < 200000 && steps < maxSteps; ++guard) {
    int32_t event = 0, len = 0;
    if (dvdnav_get_next_block(nav, buf, &event, &len) != DVDNAV_STATUS_OK) {
      out << "error " << dvdnav_err_to_string(nav) << "\n";
      break;
    }
    if (event == DVDNAV_STOP) {
      out << "stop\n";
      break;
    }
    if (event == DVDNAV_WAIT) {
      dvdnav_wait_skip(nav);
    } else if (event == DVDNAV_CELL_CHANGE) {
      int32_t title = 0, part = 0;
      const bool vts = dvdnav_is_domain_vts(nav);
      if (vts && !inTitle && dvdnav_current_title_info(nav, &title, &part) == DVDNAV_STATUS_OK) {
        out << "title " << title << " " << part << "\n";
        ++steps;
      }
      inTitle = vts;
      if (vts && menuKey && part != 0) {
        if (dvdnav_menu_call(nav, DVD_MENU_Root) != DVDNAV_STATUS_OK)
          out << "error menu key\n";
        inTitle = false; // a title that starts again is seen again
      }
    } else if (event == DVDNAV_STILL_FRAME) {
      if (!dvdnav_is_domain_vmgm(nav)) {
        dvdnav_still_skip(nav);
        continue;
      }
      int32_t button = 0;
      dvdnav_get_current_highlight(nav, &button);
      out << "menu " << int(dvdnav_get_current_nav_dsi(nav)->dsi_gi.vobu_c_idn) << " " << button << "\n";
      ++steps;
      if (atMenu)
        atMenu(nav, out);
      if (pressed >= presses.size() || steps >= maxSteps)
        break;
      const int press = presses[pressed++];
      pci_t *pci = dvdnav_get_current_nav_pci(nav);
      if (press < 1 || press > pci->hli.hl_gi.btn_ns) {
        out << "error no button " << press << "\n";
        break;
      }
      vm_cmd_t command;
      std::copy(pci->hli.btnit[press - 1].cmd.bytes, pci->hli.btnit[press - 1].cmd.bytes + 8, command.bytes);
      dvdnav_button_activate_cmd(nav, press, &command);
    }
  }
  dvdnav_close(nav);
  return out.str();
}

} // namespace ifotest
