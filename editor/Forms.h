// The editor's five windows, created in their order and joined to the main window.
#pragma once

#include <QString>
#include <memory>

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"

/// The windows of one run of the editor. They go in the reverse order of their creation, the
/// main window last: About and Help is its child, and the others call back into it.
struct TForms {
    std::unique_ptr<TForm1> Form1; ///< the code window
    std::unique_ptr<TForm2> Form2; ///< About and Help
    std::unique_ptr<TForm3> Form3; ///< the splash
    std::unique_ptr<TForm4> Form4; ///< the preview
    std::unique_ptr<TForm5> Form5; ///< the save prompt
};

/// Creates the windows and joins them; nothing is shown yet (TForm1::ShowMainWindow starts the
/// program). `dataFolder` and `sharedFolder` end with a separator; `settingsFile` empty means
/// vesk.ini in the data folder. The splash stays for `splashMilliseconds`.
TForms CreateForms(const QString& dataFolder, const QString& sharedFolder,
                   const QString& settingsFile = QString(),
                   int splashMilliseconds = TForm3::kShownFor);
