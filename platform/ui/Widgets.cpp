/*
 * Builds an FLTK widget for a control, keeps it in step with the states the program sends, and
 * passes user actions back. Create makes the widget, adds it to its parent's group and ends in
 * Update, which takes later states too; a parent therefore has to be created before its children.
 * FLTK calls Callback, which turns the event into an action and hands it to the sink through
 * Raise. Live wrappers stand in one shared registry, from which the dump gets its lines through
 * Describe.
 */
#include "platform/ui/Widgets.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Text_Display.H>
#include <FL/fl_draw.H>

#include <cstdlib>

namespace qor::ui {

namespace {

// "MS Sans Serif" 8 points on a 96 dpi screen.
constexpr int kFontSize = 11;
// Room a page control keeps for its tabs, and the border around a page.
constexpr int kTabHeight = 20;
constexpr int kPageBorder = 2;

// A group box: a sunken frame with the caption sitting on its top line.
class TFrameGroup : public Fl_Group {
 public:
  TFrameGroup(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {}
  void draw() override {
    // When nothing but children need drawing, the background fill is skipped, as it would wipe out
    // children that are not being redrawn.
    if (damage() & ~FL_DAMAGE_CHILD) {
      fl_color(color());
      fl_rectf(x(), y(), w(), h());
      // The frame starts 6 pixels down so that its top line runs behind the caption; the filled
      // rectangle below then cuts a gap in that line for the text.
      fl_draw_box(FL_ENGRAVED_FRAME, x(), y() + 6, w(), h() - 6, color());
      if (label() && *label()) {
        fl_font(labelfont(), labelsize());
        int tw = 0, th = 0;
        fl_measure(label(), tw, th, 0);
        fl_color(color());
        fl_rectf(x() + 6, y(), tw + 4, th);
        fl_color(labelcolor());
        fl_draw(label(), x() + 8, y(), tw, th, FL_ALIGN_LEFT | FL_ALIGN_TOP, nullptr, 0);
      }
    }
    draw_children();
  }
};

// A read-only memo that tells which line it shows at the top.
class TMemoDisplay : public Fl_Text_Display {
 public:
  using Fl_Text_Display::Fl_Text_Display;
  // FLTK counts the top line from 1; the dump counts from 0.
  int TopLine() const { return mTopLineNum - 1; }
};

// Puts line ends between lines, not after the last: {"a", "b"} gives "a\nb". No lines and one
// empty line both give an empty text.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\n';
    text += lines[i];
  }
  return text;
}

// w must be a memo's widget, since the cast is unchecked.
void ScrollToEnd(Fl_Widget* w, Fl_Text_Buffer* buffer) {
  auto* d = static_cast<TMemoDisplay*>(w);
  d->insert_position(buffer->length());
  d->show_insert_position();
}

// Counts characters by skipping UTF-8 continuation bytes (10xxxxxx): the bytes C3 A9 count as one.
std::size_t Utf8Length(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::vector<TWidget*>& Registry() {
  static std::vector<TWidget*> all;
  return all;
}

}  // namespace

const std::vector<TWidget*>& AllWidgets() {
  return Registry();
}

std::string LabelText(const std::string& s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '@') out += '@';
  }
  return out;
}

std::string DumpField(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// FLTK gives a widget's position relative to its window, however deeply groups are nested, so
// adding the window's screen corner once is enough.
void ScreenPos(Fl_Widget* w, int& x, int& y) {
  Fl_Window* win = w->as_window() ? w->as_window() : w->window();
  x = win ? win->x_root() : 0;
  y = win ? win->y_root() : 0;
  if (!w->as_window()) x += w->x(), y += w->y();
}

TWidget::TWidget(TWidgetKind kind, TWidget* parent, std::string name, TActionSink events)
    : Kind(kind), Parent(parent), Name(std::move(name)), Events(events) {
  // The wrapper is listed before Create has run, so readers of the registry must allow for a null
  // W.
  Registry().push_back(this);
}

TWidget::~TWidget() {
  auto& all = Registry();
  std::erase(all, this);
  // A window deletes its children with it; the program deletes the children's wrappers first.
  if (Kind == wkForm) delete W;
  // The display stays in its form after this wrapper is gone, so it must let go of the buffer
  // before the buffer is deleted.
  if (W && Kind == wkMemo) static_cast<Fl_Text_Display*>(W)->buffer(nullptr);
  delete FBuffer;
  MarkTreeChanged();
}

Fl_Group* TWidget::ChildGroup() const {
  return W ? W->as_group() : nullptr;
}

// Children of a window count from 0, those of any other widget from its corner within the window:
// in a group box at x 10, a child with Left 5 lands at 15.
int TWidget::OriginX() const {
  if (!W || W->as_window()) return 0;
  return W->x();
}

int TWidget::OriginY() const {
  if (!W || W->as_window()) return 0;
  return W->y();
}

void TWidget::Create(const TWidgetState& s) {
  // With a current group set, FLTK would add the new widget to it by itself; the parent is chosen
  // explicitly further down.
  Fl_Group::current(nullptr);
  const int x = s.Left, y = s.Top, w = s.Width, h = s.Height;
  switch (Kind) {
    // Escape and the window manager's close come to the window's callback, which reports them
    // instead of hiding the window: the program decides.
    case wkForm: W = new Fl_Double_Window(x, y, w, h); break;
    case wkGroupBox: W = new TFrameGroup(x, y, w, h); break;
    case wkLabel: W = new Fl_Box(x, y, w, h); break;
    case wkEdit:
      if (s.Password)
        W = new Fl_Secret_Input(x, y, w, h);
      else
        W = new Fl_Input(x, y, w, h);
      break;
    case wkComboBox: W = new Fl_Choice(x, y, w, h); break;
    case wkCheckBox: W = new Fl_Check_Button(x, y, w, h); break;
    case wkButton: W = new Fl_Button(x, y, w, h); break;
    case wkPageControl: W = new Fl_Tabs(x, y, w, h); break;
    case wkTabSheet: W = new Fl_Group(x, y, w, h); break;
    case wkMemo:
      W = new TMemoDisplay(x, y, w, h);
      FBuffer = new Fl_Text_Buffer();
      static_cast<Fl_Text_Display*>(W)->buffer(FBuffer);
      break;
    case wkProgressBar: W = new Fl_Progress(x, y, w, h); break;
  }
  W->labelsize(kFontSize);
  if (auto* g = W->as_group()) {
    // A new group makes itself current, so it is closed at once. Without a resizable, a change of
    // its size does not stretch the children.
    g->end();
    g->resizable(nullptr);
  }
  switch (Kind) {
    case wkLabel:
    case wkGroupBox: W->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE); break;
    case wkEdit:
      static_cast<Fl_Input_*>(W)->textsize(kFontSize);
      // Reports the text at every change instead of waiting until the edit loses focus.
      W->when(FL_WHEN_CHANGED);
      break;
    case wkComboBox:
      static_cast<Fl_Choice*>(W)->textsize(kFontSize);
      W->when(FL_WHEN_CHANGED);
      break;
    case wkMemo: {
      auto* d = static_cast<Fl_Text_Display*>(W);
      d->textsize(kFontSize);
      d->textfont(FL_HELVETICA);
      // Long lines wrap, as a memo with only a vertical scroll bar does: the start of every
      // line (the time of a log line) stays in view.
      d->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
      break;
    }
    case wkProgressBar: W->selection_color(FL_BLUE); break;
    default: break;
  }
  if (Parent && Parent->ChildGroup()) Parent->ChildGroup()->add(W);
  W->callback(Callback, this);
  FItems.clear();
  Update(s);
  if (Kind == wkMemo) ScrollToEnd(W, FBuffer);
}

void TWidget::Place(const TWidgetState& s) {
  int x = s.Left, y = s.Top, w = s.Width, h = s.Height;
  if (Kind == wkForm && s.ScreenCentre) {
    x = (Fl::w() - w) / 2, y = (Fl::h() - h) / 2;
  } else if (Kind == wkTabSheet && Parent && Parent->W) {
    // A page fills its page control below the tabs, whatever its own size says.
    const Fl_Widget* pc = Parent->W;
    x = pc->x() + kPageBorder, y = pc->y() + kTabHeight;
    // A page control at 10,10 of 200 x 150 gives a page at 12,30 of 196 x 128.
    w = pc->w() - 2 * kPageBorder, h = pc->h() - kTabHeight - kPageBorder;
  } else if (Parent) {
    x += Parent->OriginX(), y += Parent->OriginY();
  }
  if (x != W->x() || y != W->y() || w != W->w() || h != W->h()) W->resize(x, y, w, h);
}

// Compares most of the state with what the widget holds now and touches it just where they differ,
// so resending the same state does not disturb the user. W must exist.
void TWidget::Update(const TWidgetState& s) {
  Place(s);
  if (s.Caption != FCaption) {
    FCaption = s.Caption;
    // A window title is plain text to the window manager, so "@" is not doubled there. Edits,
    // combo boxes, memos and progress bars draw no caption; theirs is kept for the dump.
    if (Kind == wkForm)
      static_cast<Fl_Window*>(W)->copy_label(FCaption.c_str());
    else if (Kind != wkEdit && Kind != wkComboBox && Kind != wkMemo && Kind != wkProgressBar)
      W->copy_label(LabelText(FCaption).c_str());
    // A label without a box does not erase its old text; the parent has to repaint the background
    // under it.
    if (Parent && Parent->W) Parent->W->redraw();
  }
  if (s.Enabled != (W->active() != 0)) s.Enabled ? W->activate() : W->deactivate();
  if (s.Color != TWidgetState::kNoColor) {
    // The casts keep the low byte of each shift: 0xD4D0C8 splits into D4, D0 and C8.
    const Fl_Color c = fl_rgb_color(static_cast<uchar>(s.Color >> 16),
                                    static_cast<uchar>(s.Color >> 8), static_cast<uchar>(s.Color));
    if (W->color() != c) W->color(c), W->redraw();
  }
  switch (Kind) {
    case wkEdit: {
      auto* in = static_cast<Fl_Input_*>(W);
      // Setting the value moves the cursor, so text the user has just typed, coming back in a
      // state, must not be set again.
      if (s.Text != in->value()) in->value(s.Text.c_str());
      in->readonly(s.ReadOnly ? 1 : 0);
      break;
    }
    case wkComboBox: {
      auto* ch = static_cast<Fl_Choice*>(W);
      if (s.Items != FItems) {
        FItems = s.Items;
        FItemLabels.clear();
        // All labels are stored before any pointer to them is taken, because a growing vector
        // moves its strings.
        for (const std::string& item : FItems) FItemLabels.push_back(LabelText(item));
        // The extra blank entry ends the menu for FLTK: three items need four entries. FLTK keeps
        // the pointer to this array, so FMenu must stay unchanged until menu() is called again.
        FMenu.assign(FItems.size() + 1, Fl_Menu_Item{});
        for (std::size_t i = 0; i < FItems.size(); ++i) FMenu[i].text = FItemLabels[i].c_str();
        ch->menu(FMenu.data());
      }
      // An index outside the list means no selection: with three items, 3 becomes -1, which is
      // also what the choice returns when nothing is picked.
      const int v = s.Value >= 0 && s.Value < static_cast<int>(FItems.size()) ? s.Value : -1;
      if (v != ch->value()) {
        if (v < 0)
          ch->value(static_cast<const Fl_Menu_Item*>(nullptr));
        else
          ch->value(v);
        ch->redraw();
      }
      break;
    }
    case wkCheckBox: {
      auto* b = static_cast<Fl_Button*>(W);
      if ((b->value() != 0) != (s.Value != 0)) b->value(s.Value != 0);
      break;
    }
    case wkMemo: {
      const std::string text = Joined(s.Items);
      char* now = FBuffer->text();
      // Lines already added by AppendLines compare equal here when the full list arrives later, so
      // the user's scroll position is kept.
      if (text != now) {
        FBuffer->text(text.c_str());
        ScrollToEnd(W, FBuffer);
      }
      // The buffer returns a malloc'ed copy that the caller must free.
      std::free(now);
      break;
    }
    case wkProgressBar: {
      auto* p = static_cast<Fl_Progress*>(W);
      p->minimum(static_cast<float>(s.Min));
      p->maximum(static_cast<float>(s.Max));
      p->value(static_cast<float>(s.Value));
      break;
    }
    default: break;
  }
  MarkTreeChanged();
}

void TWidget::AppendLines(const std::vector<std::string>& lines) {
  if (Kind != wkMemo || lines.empty()) return;
  std::string text = Joined(lines);
  // Appending "b" to a memo holding "a" gives "a\nb"; an empty buffer gets no leading line end.
  if (FBuffer->length() > 0) text.insert(0, 1, '\n');
  FBuffer->append(text.c_str());
  ScrollToEnd(W, FBuffer);
  MarkTreeChanged();
}

void TWidget::Show() {
  if (Kind != wkForm) return;
  auto* win = static_cast<Fl_Window*>(W);
  win->show();
  MarkTreeChanged();
}

void TWidget::Hide() {
  if (Kind != wkForm) return;
  W->hide();
  MarkTreeChanged();
}

// Looks at the enclosing window alone, so a control on a page behind the front tab still counts as
// shown. W must not be null.
bool TWidget::Shown() const {
  Fl_Window* win = W->as_window() ? W->as_window() : W->window();
  return win && win->shown() && win->visible();
}

// The text pointer is good for the length of the call; a receiver that needs it longer must copy
// it.
void TWidget::Raise(TWidgetAction action, const std::string& text, int value) {
  MarkTreeChanged();
  if (Events.Action) Events.Action(Events.Context, action, text.c_str(), value);
}

void TWidget::Callback(Fl_Widget* w, void* p) {
  auto* self = static_cast<TWidget*>(p);
  switch (self->Kind) {
    case wkForm:
      // FLTK uses the same window callback for Escape and for a close request; the current event
      // tells them apart.
      if ((Fl::event() == FL_SHORTCUT || Fl::event() == FL_KEYBOARD) &&
          Fl::event_key() == FL_Escape)
        self->Raise(waEscape, {}, 0);
      else
        self->Raise(waClose, {}, 0);
      break;
    case wkEdit: self->Raise(waChanged, static_cast<Fl_Input_*>(w)->value(), 0); break;
    case wkComboBox: self->Raise(waChanged, {}, static_cast<Fl_Choice*>(w)->value()); break;
    case wkCheckBox: self->Raise(waChanged, {}, static_cast<Fl_Button*>(w)->value()); break;
    case wkButton: self->Raise(waClick, {}, 0); break;
    default: break;
  }
}

std::string TWidget::Describe() const {
  // Indexed by Kind, so the names must keep the order of TWidgetKind.
  static const char* const kKinds[] = {"form",     "groupbox", "label",      "edit",
                                       "combobox", "checkbox", "button",     "pagecontrol",
                                       "tabsheet", "memo",     "progressbar"};
  int left = W->x(), top = W->y();
  // Takes off the origin that Place added, so a child shows its place within its container; a page
  // reads 2,20. A form keeps its own position.
  if (Parent && Parent->W && !W->as_window()) left -= Parent->OriginX(), top -= Parent->OriginY();
  int sx = 0, sy = 0;
  ScreenPos(W, sx, sy);
  // A button at 20,30 in a form whose corner is at 100,50 on the screen starts
  // "ok\tbutton\t20,30,75,25\t120,80\tOK\t". The last tab stays even for kinds that add nothing
  // after it.
  std::string line = DumpField(Name) + '\t' + kKinds[Kind] + '\t' + std::to_string(left) + ',' +
                     std::to_string(top) + ',' + std::to_string(W->w()) + ',' +
                     std::to_string(W->h()) + '\t' + std::to_string(sx) + ',' + std::to_string(sy) +
                     '\t' + DumpField(FCaption) + '\t';
  switch (Kind) {
    case wkEdit: {
      const std::string v = static_cast<Fl_Input_*>(W)->value();
      // A password edit's dump shows what the window shows, never the password.
      line += W->type() == FL_SECRET_INPUT ? std::string(Utf8Length(v), '*') : DumpField(v);
      break;
    }
    case wkComboBox:
      line += std::to_string(static_cast<Fl_Choice*>(W)->value());
      // Writes the items as the program sent them, without the doubled "@" of the drawn labels.
      for (const std::string& item : FItems) line += '\t' + DumpField(item);
      break;
    case wkCheckBox: line += std::to_string(static_cast<Fl_Button*>(W)->value()); break;
    case wkMemo: {
      line += std::to_string(static_cast<TMemoDisplay*>(W)->TopLine());
      char* text = FBuffer->text();
      // An empty memo adds no line field at all, just the top line number.
      if (*text) {
        std::string all = text;
        std::size_t start = 0;
        for (;;) {
          const std::size_t end = all.find('\n', start);
          // On the last line end is npos, and substr cuts the oversized count at the end of the
          // text. Empty lines are kept: "a\n\nb" gives three fields.
          line += '\t' + DumpField(all.substr(start, end - start));
          if (end == std::string::npos) break;
          start = end + 1;
        }
      }
      std::free(text);
      break;
    }
    case wkProgressBar: {
      auto* p = static_cast<Fl_Progress*>(W);
      line += std::to_string(static_cast<int>(p->value())) + '\t' +
              std::to_string(static_cast<int>(p->minimum())) + '\t' +
              std::to_string(static_cast<int>(p->maximum()));
      break;
    }
    default: break;
  }
  return line;
}

}  // namespace qor::ui
