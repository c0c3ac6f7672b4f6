// The preview window: the browser control under a menu of three commands.
#pragma once

#include <QMainWindow>
#include <QRect>
#include <functional>

#include "WebBrowser.h"

class QAction;
class QMenuBar;

class TForm4 : public QMainWindow {
    Q_OBJECT

  public:
    /// The outer rectangle the window opens with, frame included.
    static constexpr QRect DesignedRect{86, 341, 868, 389};

    /// `showCodeWindow` brings the main window up; the preview never reaches it otherwise.
    explicit TForm4(std::function<void()> showCodeWindow);

    TWebBrowser* WebBrowser1;
    QMenuBar* MainMenu1;
    QAction* ShowCodeWindow1;
    QAction* Back1;
    QAction* Forward1;

    void ShowCodeWindow1Click();
    void Back1Click();
    void Forward1Click();

  protected:
    /// Closing only hides the window: it lives as long as the program, page and history too.
    void closeEvent(QCloseEvent* event) override;

  private:
    void createActions();
    void createMenus();

    std::function<void()> ShowCodeWindow;
};
