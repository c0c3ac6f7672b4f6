// The editor's five windows, created in their order and joined to the main window.
#include "Forms.h"

#include "StandardActions.h"

TForms CreateForms(const QString& dataFolder, const QString& sharedFolder,
                   const QString& settingsFile, int splashMilliseconds) {
    TForms forms;
    forms.Form1 = std::make_unique<TForm1>(dataFolder, sharedFolder, settingsFile);
    TForm1* const main = forms.Form1.get();
    forms.Form2 = std::make_unique<TForm2>(dataFolder, main);
    forms.Form3 = std::make_unique<TForm3>(nullptr, splashMilliseconds);
    // The preview's "Code" brings the code window forward; the save prompt's "Yes" saves.
    forms.Form4 = std::make_unique<TForm4>([main] { main->ShowMainWindow(); });
    forms.Form5 = std::make_unique<TForm5>([main] { main->SaveForPrompt(); });
    main->SetForms(forms.Form2.get(), forms.Form3.get(), forms.Form4.get(), forms.Form5.get());
    return forms;
}
