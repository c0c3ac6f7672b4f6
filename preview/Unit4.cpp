// The preview window: the browser control under a menu of three commands.
#include "Unit4.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenuBar>

#include "Application.h"
#include "WindowFrame.h"

// The browser becomes the central widget before the menus are built. The rectangle is set last,
// through SetOuterRect rather than move or resize, so that DesignedRect counts the window
// manager's frame.
TForm4::TForm4(std::function<void()> showCodeWindow) : ShowCodeWindow(std::move(showCodeWindow)) {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Preview"));
    WebBrowser1 = new TWebBrowser(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    setCentralWidget(WebBrowser1);

    createActions();
    createMenus();
    SetOuterRect(this, DesignedRect);
}

void TForm4::createActions() {
    ShowCodeWindow1 = new QAction(QStringLiteral("Show Code Window - F1"), this);
    ShowCodeWindow1->setObjectName(QStringLiteral("ShowCodeWindow1"));
    // The shortcut belongs to the action, and the action is added to this window's menu bar below,
    // so F1 works while the preview window is active.
    ShowCodeWindow1->setShortcut(QKeySequence(Qt::Key_F1));
    Back1 = new QAction(QStringLiteral("< Back"), this);
    Back1->setObjectName(QStringLiteral("Back1"));
    Forward1 = new QAction(QStringLiteral("Forward >"), this);
    Forward1->setObjectName(QStringLiteral("Forward1"));

    connect(ShowCodeWindow1, &QAction::triggered, this,
            Guarded(this, &TForm4::ShowCodeWindow1Click));
    connect(Back1, &QAction::triggered, this, Guarded(this, &TForm4::Back1Click));
    connect(Forward1, &QAction::triggered, this, Guarded(this, &TForm4::Forward1Click));
}

void TForm4::createMenus() {
    // menuBar() makes the bar on its first call, and the QMainWindow owns it.
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // Items on the bar run their command when clicked, which a desktop-wide menu bar would
    // not offer for items without a submenu.
    MainMenu1->setNativeMenuBar(false);
    MainMenu1->addAction(ShowCodeWindow1);
    MainMenu1->addAction(Back1);
    MainMenu1->addAction(Forward1);
}

void TForm4::ShowCodeWindow1Click() {
    // The callback may be empty, in which case the command does nothing.
    if (ShowCodeWindow) ShowCodeWindow();
}

void TForm4::Back1Click() {
    WebBrowser1->GoBack();
}

void TForm4::Forward1Click() {
    WebBrowser1->GoForward();
}

void TForm4::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps Qt from closing the window; hide() then takes it off screen, and
    // showing it again finds the same page and history.
    event->ignore();
    hide();
}
