// TForm1 of regapp: the small window that records the program's folder in the location file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

class QLabel;
class TTimer;

namespace regapp {

/// The application title: the task-bar entry and the title of error boxes.
inline constexpr char16_t ApplicationTitle[] = u"Corvale Voz Ode";

class TForm1 : public QWidget {
  public:
    /// How long the window waits before it writes: 1.5 s.
    static constexpr int DesignedWait = 1500;

    /// `programFolder` is recorded as it is, the file system's bytes, whether or not they are
    /// UTF-8; `sharedFolder` holds the location file. Both get a trailing "/" when they lack
    /// one. The timer starts here, with `wait` (milliseconds; tests shorten it).
    TForm1(const QByteArray& programFolder, const QString& sharedFolder, QWidget* parent = nullptr,
           int wait = DesignedWait);

    /// The full path of the location file, as error messages show it.
    QString LocationFile() const { return SharedFolder + QStringLiteral("vesk.tcb"); }

    /// Writes the location file, then closes the window; runs once, at the timer's expiry.
    void Timer1Timer();

    /// Whether the location file now holds the program's folder: false until the write has
    /// succeeded, and for good once it has failed.
    bool Recorded() const { return Written; }

    /// The area under the caption bar, parent of the label.
    QWidget* Client = nullptr;
    QLabel* Label1 = nullptr;
    TTimer* Timer1 = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void OfferClosing();

    QByteArray ProgramFolder;
    QString SharedFolder;
    bool Centred = false;
    // Set once the write has failed: the window has no close button, so a key or a click
    // then ends the program (the caption bar passes on a click that is not a drag).
    bool Closable = false;
    bool Written = false;
};

} // namespace regapp
