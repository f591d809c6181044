#pragma once

// The title menu laid out: its pages, the buttons of each page (where their captions and
// highlight markers go, their neighbours for the remote's arrow keys, the command each runs)
// and the colours and codes of each page's highlight sub-picture. Title pages list the
// titles, a fixed number a page, with "previous"/"next" arrows when there are several pages;
// with scene selection, a title of several chapters also gets pages of chapter thumbnails
// (reached from a "Scenes" button beside its title) that follow the title pages.
//
// Positions are fractions of the picture: the drawing (engine/MenuPages) and the highlight
// below place the same button at the same spot.

#include "authoring/IfoCommands.h"
#include "mux/MuxTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Shapes of the highlight markers.
enum class TMarkerShape { square, triangleLeft, triangleRight, triangleUp, triangleDown };

// A marker of codes 0 (transparent) and 1 (the button's colour).
struct TMarkerBitmap {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Codes; // Width x Height, row by row
  uint8_t Code(int x, int y) const { return Codes[size_t(y) * size_t(Width) + size_t(x)]; }
};

// A marker of size x size codes (a square one code smaller, or a triangle pointing the
// arrow's way), 16 unless rows stand closer; `wide` squeezes it to three quarters of its
// width, so that it keeps its shape on the anamorphic picture of a 16:9 menu.
TMarkerBitmap MakeMarker(TMarkerShape shape, bool wide, int size = 16);

enum class TButtonKind {
  title,    // plays its title
  previous, // page arrows
  next,
  scenes,  // to the title's scene-selection pages
  chapter, // plays its title from its chapter (a thumbnail on a scene-selection page)
  back,    // from a scene-selection page to the title page holding its title
};

struct TMenuButton {
  TButtonKind Kind = TButtonKind::title;
  std::string Caption; // UTF-8; empty for the page arrows and the chapter thumbnails
  // Left edge and vertical centre of the caption, fractions of the picture's width and height.
  double X = 0.15, Y = 0.5;
  // Right end of the space the caption may take (fraction of the width).
  double CaptionLimit = 0.95;
  // Chapter buttons: the thumbnail's box (fractions of the picture), the start time beneath.
  double BoxLeft = 0, BoxTop = 0, BoxRight = 0, BoxBottom = 0;
  int Title = 0;   // title (from 1) of title, scenes, chapter and back buttons
  int Chapter = 0; // chapter (from 1) of a chapter button
  // Neighbours: 1-based button numbers on the page.
  int Up = 0, Down = 0, Left = 0, Right = 0;
  int ColourGroup = 1;
  bool AutoAction = false;
  TCommand Command{};
  // The highlight: marker (or frame) codes drawn at (MarkerX, MarkerY) of the highlight
  // bitmap, and the rectangle the player recolours when the button is selected or activated
  // (picture coordinates, ends included).
  TMarkerBitmap Marker;
  int MarkerX = 0, MarkerY = 0;
  int XStart = 0, XEnd = 0, YStart = 0, YEnd = 0;
};

struct TMenuPage {
  int Index = 0; // from 0, in the menu video's order
  bool First = false, Last = false;
  int TitleButtons = 0; // title pages: buttons 1..TitleButtons are its titles
  int FirstTitle = 1;   // title of the first title button, or the scene page's title
  // Scene-selection pages: the page's number among its title's scene pages (from 1) and
  // their count; 0 on title pages.
  int ScenePage = 0, ScenePages = 0;
  std::vector<TMenuButton> Buttons;

  bool IsScenePage() const { return ScenePage > 0; }
  // Buttons 1..n of the page: its titles on a title page, its chapters on a scene page.
  int ListedButtons() const;
};

// One title as the menu lists it.
struct TMenuItem {
  std::string Caption; // UTF-8
  // Chapter starts, 90 kHz from the title's start (the first is 0); none counts as one chapter.
  std::vector<int64_t> ChapterStarts;
  int Chapters() const { return ChapterStarts.empty() ? 1 : int(ChapterStarts.size()); }
};

// A chapter's start time as its scene button shows it: "h:mm:ss" from an hour on, else "m:ss".
std::string ChapterTimeText(int64_t ticks90k);

class TDVD_Menu_collection {
public:
  static constexpr int kMinEntries = 1, kMaxEntries = 24;
  static constexpr int kChaptersPerPage = 6; // two rows of three thumbnails
  // Highlight bitmap width; its first row is picture line kHighlightTop.
  static constexpr int kAreaWidth = 720;
  static constexpr int kHighlightTop = 2;

  // The page colours (0xAARRGGBB: blue in the low byte). Slots 4, 6 and 10 are the buttons'
  // colours when not selected, selected and activated, replaced by the menu's choices.
  static const std::array<uint32_t, 16> kPageColours;
  static constexpr int kNormalSlot = 4, kSelectedSlot = 6, kActionSlot = 10;
  // Page colours of the highlight sub-picture's codes 0..3.
  static constexpr std::array<int, 4> kCodeSlots = {0, 4, 8, 14};

  explicit TDVD_Menu_collection(bool pal = true) : m_pal(pal) {}

  void SetStandard(bool pal);
  bool IsPal() const { return m_pal; }
  // 16:9 pictures: markers squeezed, a page holds at most 18 buttons.
  void SetWide(bool wide);
  bool IsWide() const { return m_wide; }
  // Titles per title page, kept within 1..24; a new value clears the pages.
  void SetEntriesPerPage(int entries);
  int EntriesPerPage() const { return m_entries; }
  // A title of more than one chapter gets scene-selection pages.
  void SetChapterMenus(bool on);
  bool ChapterMenus() const { return m_chapterMenus; }
  // Button colours (0x00BBGGRR) not selected, selected and activated.
  void SetButtonColours(uint32_t normal, uint32_t selected, uint32_t action);

  // Builds the pages for the titles in title order; returns the page count (title pages and
  // scene pages). Titles per page are fewer than chosen when a page's buttons would not fit
  // its button group.
  int BuildPages(const std::vector<TMenuItem> &items);

  int PageCount() const { return int(m_pages.size()); }
  int TitlePageCount() const { return m_titlePages; }
  int TitleCount() const { return int(m_items.size()); }
  // Titles on a title page as laid out (EntriesPerPage, or fewer when it would not fit).
  int EntriesLaidOut() const { return m_laidOut; }
  // Scene-selection pages of each title, in title order.
  const std::vector<int> &ChapterPages() const { return m_chapterPages; }
  const TMenuPage &Page(int page) const { return m_pages[size_t(page)]; }
  const TMenuPgcLayout &PgcLayout() const { return m_layout; }
  // Scene-selection pages of a title of `chapters` chapters (none for one chapter).
  static int ScenePageCount(int chapters);

  // Lines of the highlight bitmap (the picture less two lines above and below).
  int AreaHeight() const { return m_pal ? 572 : 476; }
  int PictureHeight() const { return m_pal ? 576 : 480; }

  // The 16 colours as the disc's palette takes them: red in the low byte, then green, blue.
  std::array<uint32_t, 16> DiscPalette() const;
  // The highlight colour groups as the NAV pack's button colour table holds them.
  std::array<uint8_t, 24> ColourGroups() const;
  // Codes of the page's highlight bitmap (kAreaWidth x AreaHeight): every marker in code 1.
  std::vector<uint8_t> HighlightCodes(int page) const;
  // The page's buttons for the NAV packs: on a 16:9 menu the wide display's group first, then
  // the letterbox display's.
  THighlightInfo Highlight(int page) const;

private:
  void clear();
  int buttonLimit() const { return m_wide ? 18 : 36; }
  void buildTitlePage(int k);
  void buildScenePage(int title, int q, int count);
  void placeMarker(TMenuButton &b, int size) const;
  int markerSize(const TMenuPage &page) const;
  void placeFrame(TMenuButton &b) const;

  bool m_pal = true;
  bool m_wide = false;
  bool m_chapterMenus = false;
  int m_entries = 4;
  int m_laidOut = 4;
  uint32_t m_normal = 0x0000FFFF, m_selected = 0x000000FF, m_action = 0x00FF0000;
  std::vector<TMenuItem> m_items;
  std::vector<TMenuPage> m_pages;
  std::vector<int> m_chapterPages;
  int m_titlePages = 0;
  TMenuPgcLayout m_layout;
};
