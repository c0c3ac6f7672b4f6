// The colouring engine's links to the desktop: font matching and system colours.
#include "EngineHooks.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <array>
#include <atomic>

#include "kelFonts.h"
#include "kelSyntax.h"

namespace {

// System colour indices that have a palette counterpart.
struct PaletteColor {
    int Index;
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
};

constexpr std::array<PaletteColor, 19> kPaletteColors = {{
    {4, QPalette::Active, QPalette::Window},           // menu
    {5, QPalette::Active, QPalette::Base},             // window
    {6, QPalette::Active, QPalette::Shadow},           // window frame
    {7, QPalette::Active, QPalette::WindowText},       // menu text
    {8, QPalette::Active, QPalette::Text},             // window text
    {12, QPalette::Active, QPalette::Dark},            // application workspace
    {13, QPalette::Active, QPalette::Highlight},       // highlight
    {14, QPalette::Active, QPalette::HighlightedText}, // highlight text
    {15, QPalette::Active, QPalette::Button},          // button face
    {16, QPalette::Active, QPalette::Dark},            // button shadow
    {17, QPalette::Disabled, QPalette::Text},          // grey text
    {18, QPalette::Active, QPalette::ButtonText},      // button text
    {20, QPalette::Active, QPalette::Light},           // button highlight
    {21, QPalette::Active, QPalette::Shadow},          // 3-D dark shadow
    {22, QPalette::Active, QPalette::Midlight},        // 3-D light
    {23, QPalette::Active, QPalette::ToolTipText},     // info text
    {24, QPalette::Active, QPalette::ToolTipBase},     // info background
    {26, QPalette::Active, QPalette::Link},            // hot-tracked item
    {29, QPalette::Active, QPalette::Highlight},       // menu highlight
}};

constexpr int kSystemColors = 31;

// The engine may ask from any thread, and QPalette is not to be read off the GUI thread,
// so the answers are taken from the palette on the GUI thread and kept here.
std::array<std::atomic<TColor>, kSystemColors> gColors;

void TakePalette(const QPalette& palette) {
    for (int index = 0; index < kSystemColors; ++index)
        gColors[static_cast<std::size_t>(index)].store(DefaultSysColor(index));
    for (const PaletteColor& entry : kPaletteColors) {
        const QColor color = palette.color(entry.Group, entry.Role);
        gColors[static_cast<std::size_t>(entry.Index)].store(
            RGBColor(color.red(), color.green(), color.blue()));
    }
}

TColor PaletteSysColor(int index) noexcept {
    if (index < 0 || index >= kSystemColors) return DefaultSysColor(index);
    return gColors[static_cast<std::size_t>(index)].load();
}

// Takes the palette afresh when the application's palette changes.
class PaletteWatcher : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ApplicationPaletteChange && watched == qApp)
            TakePalette(QGuiApplication::palette());
        return false;
    }
};

} // namespace

void InstallEngineHooks() {
    UseSystemFontMatching();
    TakePalette(QGuiApplication::palette());
    static QPointer<PaletteWatcher> watcher;
    if (!watcher && qApp) {
        watcher = new PaletteWatcher(qApp);
        qApp->installEventFilter(watcher);
    }
    SetSysColorHook(&PaletteSysColor);
}
