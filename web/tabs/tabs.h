// The tab model of the detail pane: KestTab_C, the base of every property
// tab; KestTabSet_C, an ordered list of tabs with one active tab; the tab-set
// numbers and window kinds; and the class attributes the tabs write onto
// their cells, spans and links.
#pragma once

#include <atomic>
#include <cstdint>

#include "markup.h"
#include "ptr-array.h"
#include "resource_db.h"

class KestDetailMgr_C;
class KestFullContent_C;
class KestManagedObject_C;
class VStream_C;

// The twelve tab sets, by what they show.
enum KEST_TAB_SET_T : uint32_t {
  KEST_TABS_CONNECT = 1,  // built, never chosen
  KEST_TABS_OPTIONS = 2,
  KEST_TABS_ABOUT = 3,
  KEST_TABS_SYSTEM = 4,  // the default
  KEST_TABS_DRIVE = 5,   // a disk drive, also for a segment on it
  KEST_TABS_DEVICE = 6,  // a physical device that is no disk
  KEST_TABS_LOGICAL = 7,
  KEST_TABS_CHANNEL = 8,
  KEST_TABS_CONTROLLER = 9,
  KEST_TABS_ENCLOSURE = 10,  // a device that exposes an enclosure
  KEST_TABS_EVENTS = 11,
  KEST_TABS_TASKS = 12,
};

// The kind of detail window: the header buttons' look or a selected
// object's.
enum KEST_DETAIL_WINDOW_T : uint32_t {
  KEST_WINDOW_STD = 0,
  KEST_WINDOW_SEL = 1,
};

// The default script init function of a tab.
extern const char* defJSInit_P;

class KestTab_C {
 public:
  static constexpr uint32_t kDisabled = 0x1;  // the rest of the flags is the browser's page state

  KestTab_C(ResourceID_C caption, const char* jsInit);
  // Tabs are deleted through this base.
  virtual ~KestTab_C() = default;
  KestTab_C(const KestTab_C&) = delete;
  KestTab_C& operator=(const KestTab_C&) = delete;

  // Writes the content inside the block the detail window opened for it;
  // indent and step as every page writer keeps them. object is null for
  // the sets of the header buttons.
  virtual void RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object, unsigned long& indent,
                          unsigned long& step) = 0;
  // Decides, before every display, whether the tab can be selected; it
  // changes the disabled bit only.
  virtual void CheckEnable(KestFullContent_C& page, KestManagedObject_C* object);

  const char* JSInitFn_P() const { return jsInit_P; }
  uint32_t TabNum() const { return tabNum; }
  uint32_t Flags() const { return flags; }
  ResourceID_C Caption() const { return caption; }
  bool IsEnabled() const { return (flags & kDisabled) == 0; }
  bool IsDisabled() const { return (flags & kDisabled) != 0; }
  void SetEnabled() { flags &= ~kDisabled; }
  void ClrDisabled() { flags &= ~kDisabled; }
  void ClrEnabled() { flags |= kDisabled; }
  void SetDisabled() { flags |= kDisabled; }
  // Takes the page state (bits 1-31) from what the browser posted; the
  // disabled bit stays, so a post can neither enable nor disable a tab.
  void SetFlags(unsigned long posted) { flags = (flags & kDisabled) | (uint32_t(posted) & ~kDisabled); }

  // Every tab of the process takes the next number; sessions build their
  // tabs on their own threads.
  static std::atomic<uint32_t> tabNumCntr;

 private:
  const char* jsInit_P;
  uint32_t flags = 0;
  uint32_t tabNum;
  ResourceID_C caption;
};

class KestTabSet_C {
 public:
  KestTabSet_C(KestDetailMgr_C& manager, KEST_TAB_SET_T number, unsigned long tabCount);
  // Deletes the set's tabs.
  virtual ~KestTabSet_C();
  KestTabSet_C(const KestTabSet_C&) = delete;
  KestTabSet_C& operator=(const KestTabSet_C&) = delete;

  // The set owns the tab; the first one appended becomes the active tab.
  void Append(KestTab_C* tab);
  // The tab of that number becomes the active one and takes the flags; a
  // number of no tab of this set changes nothing.
  void SetActiveTab(unsigned long tabNum, unsigned long flags);
  KEST_TAB_SET_T TabSetNum() const { return number; }
  KestTab_C* ActiveTab_P() const { return active_P; }
  const PtrArray_TC<KestTab_C>& Tabs() const { return tabs; }
  KestDetailMgr_C& Manager() const { return manager; }

  // Writes the set as the detail frame's body: the tab strip and the
  // detail window with every enabled tab's content (tab-strip.cpp).
  void ToStream(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object, KEST_DETAIL_WINDOW_T kind);

 private:
  // The pieces of ToStream, in the order it writes them.
  unsigned long checkTabs(KestFullContent_C& page, KestManagedObject_C* object);
  void writeInitScript(VStream_C& s, KestFullContent_C& page, unsigned long enabled);
  void writeFrame(VStream_C& s, KestFullContent_C& page, KEST_DETAIL_WINDOW_T kind);
  void writeStrip(VStream_C& s, KestFullContent_C& page, KEST_DETAIL_WINDOW_T kind);
  void writeContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object);
  void writeEditButtons(VStream_C& s, KestFullContent_C& page);
  void writePostBack(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object);

  PtrArray_TC<KestTab_C> tabs;
  KestTab_C* active_P = nullptr;
  KEST_TAB_SET_T number;
  KestDetailMgr_C& manager;
};

// A new line at the indentation: every block the tabs write starts on one.
VStream_C& KestTabLine(VStream_C& s, unsigned long indent);

// The class attributes of the tabs' cells, spans and links.
namespace KestTabClass_NS {
inline constexpr MarkupStringAttribute_MC stdTitle{"class", "detStdTitleS"};  // label, header-button sets
inline constexpr MarkupStringAttribute_MC stdText{"class", "detStdTextS"};    // value, header-button sets
inline constexpr MarkupStringAttribute_MC stdLink{"class", "detStdLinkS"};
inline constexpr MarkupStringAttribute_MC selTitle{"class", "detSelTitleS"};  // label, object tabs
inline constexpr MarkupStringAttribute_MC selText{"class", "detSelTextS"};    // value, object tabs
inline constexpr MarkupStringAttribute_MC selText2{"class", "detSelText2S"};
inline constexpr MarkupStringAttribute_MC selClick{"class", "detSelClickS"};
inline constexpr MarkupStringAttribute_MC red{"class", "detRedS"};
inline constexpr MarkupStringAttribute_MC green{"class", "detGreenS"};
}  // namespace KestTabClass_NS
