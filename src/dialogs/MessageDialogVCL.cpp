// The message dialog builder: each Show builds one toolkit message box, lays it out and captions it.
#include "dialogs/MessageDialogVCL.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <array>

namespace {

// One row per TMsgDlgBtn, in its order.
struct TButtonKind {
    const char *Name;                         // the object name that identifies the button
    const char *Caption;                      // UTF-8; nullptr for the kinds that keep the toolkit's caption
    QDialogButtonBox::StandardButton Toolkit; // the toolkit's button whose caption those kinds show
    TModalResult Result;                      // mrNone: pressing the button does not end the dialog
};

constexpr std::array<TButtonKind, 12> CButtonKinds{{
    {"Yes", "&Sim", QDialogButtonBox::NoButton, mrYes},
    {"No", "&Não", QDialogButtonBox::NoButton, mrNo},
    {"OK", "&OK", QDialogButtonBox::NoButton, mrOk},
    {"Cancel", "&Cancelar", QDialogButtonBox::NoButton, mrCancel},
    {"Abort", "&Abandonar", QDialogButtonBox::NoButton, mrAbort},
    {"Retry", "&Retornar", QDialogButtonBox::NoButton, mrRetry},
    {"Ignore", "&Ignorar", QDialogButtonBox::NoButton, mrIgnore},
    {"All", "&Todos", QDialogButtonBox::NoButton, mrAll},
    {"NoToAll", nullptr, QDialogButtonBox::NoToAll, mrNoToAll},
    {"YesToAll", nullptr, QDialogButtonBox::YesToAll, mrYesToAll},
    {"Help", "&Ajuda", QDialogButtonBox::NoButton, mrNone},
    {"Close", nullptr, QDialogButtonBox::Close, mrClose},
}};

QString CaptionOf(const TButtonKind &AKind) {
    if (AKind.Caption != nullptr)
        return QString::fromUtf8(AKind.Caption);
    const QDialogButtonBox LToolkit(AKind.Toolkit);
    return LToolkit.button(AKind.Toolkit)->text();
}

QString TitleOf(TMsgDlgType AType) {
    switch (AType) {
    case mtWarning:
        return QStringLiteral("Aviso");
    case mtError:
        return QStringLiteral("Erro");
    case mtInformation:
        return QStringLiteral("Informação");
    case mtConfirmation:
        return QStringLiteral("Confirmação");
    case mtCustom:
        break;
    }
    return QGuiApplication::applicationDisplayName(); // what the toolkit shows for a window without a title
}

QMessageBox::Icon IconOf(TMsgDlgType AType) {
    switch (AType) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
    case mtConfirmation:
        return QMessageBox::Information;
    case mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

// The toolkit's box refuses to close without an escape button, reports a close as that button and
// guesses an escape button of its own; here closing the window always ends the dialog with no
// button pressed, and Esc presses the chosen button or nothing.
class TMessageBox final : public QMessageBox {
public:
    void SetEscButton(QPushButton *AButton) { FEscButton = AButton; }

protected:
    void keyPressEvent(QKeyEvent *AEvent) override {
        if (!AEvent->matches(QKeySequence::Cancel)) {
            QMessageBox::keyPressEvent(AEvent);
            return;
        }
        if (FEscButton != nullptr)
            FEscButton->click();
    }
    void closeEvent(QCloseEvent *AEvent) override { QDialog::closeEvent(AEvent); }

private:
    QPushButton *FEscButton = nullptr;
};

} // namespace

TMessageDialogVCL::TMessageDialogVCL(TNewKey) {}

std::shared_ptr<IMessageDialog> TMessageDialogVCL::New() {
    return std::make_shared<TMessageDialogVCL>(TNewKey{});
}

std::shared_ptr<IMessageDialog> TMessageDialogVCL::Message(const QString &AValue) {
    FMessage = AValue;
    return shared_from_this();
}

std::shared_ptr<IMessageDialog> TMessageDialogVCL::Type(TMsgDlgType AValue) {
    FType = AValue;
    return shared_from_this();
}

std::shared_ptr<IMessageDialog> TMessageDialogVCL::TitlesButtons(const QStringList &AValue) {
    FTitlesButtons = AValue;
    return shared_from_this();
}

std::shared_ptr<IMessageDialog> TMessageDialogVCL::Buttons(TMsgDlgButtons AValue) {
    FButtons = AValue;
    return shared_from_this();
}

std::shared_ptr<IMessageDialog> TMessageDialogVCL::ButtonDefault(int AValue) {
    FButtonDefault = AValue;
    return shared_from_this();
}

TModalResult TMessageDialogVCL::Show() {
    TMessageBox LBox;
    LBox.setStandardButtons(QMessageBox::NoButton); // an empty set shows no buttons, not the toolkit's OK
    LBox.setWindowTitle(TitleOf(FType));
    LBox.setIcon(IconOf(FType));
    LBox.setTextFormat(Qt::PlainText); // server messages and object names are never read as markup
    LBox.setText(FMessage);

    // Indexed by kind, null where the set lacks it; the non-null ones are the buttons left to right.
    std::array<QPushButton *, CButtonKinds.size()> LButtons{};
    for (std::size_t LIndex = 0; LIndex < CButtonKinds.size(); ++LIndex) {
        const TButtonKind &LKind = CButtonKinds[LIndex];
        if (!FButtons.Contains(static_cast<TMsgDlgBtn>(LIndex)))
            continue;
        // One role for all: the button box orders roles differently on each platform, but keeps
        // the order of addition within a role.
        QPushButton *LButton = LBox.addButton(CaptionOf(LKind), QMessageBox::ActionRole);
        LButton->setObjectName(QString::fromLatin1(LKind.Name));
        if (LKind.Result == mrNone) {
            // The box ends on any button its button box reports; Help must leave the dialog open.
            // The program has no help file, so the button opens nothing.
            QObject::disconnect(LButton, &QAbstractButton::clicked, LButton->parentWidget(), nullptr);
        }
        LButtons[LIndex] = LButton;
    }
    const auto LFirstOf = [&LButtons](std::initializer_list<TMsgDlgBtn> AKinds) -> QPushButton * {
        for (const TMsgDlgBtn LKind : AKinds) {
            if (QPushButton *LButton = LButtons[static_cast<std::size_t>(LKind)])
                return LButton;
        }
        return nullptr;
    };
    if (QPushButton *LDefault = LFirstOf({mbOK, mbYes, mbRetry}))
        LBox.setDefaultButton(LDefault); // which also gives it the keyboard focus
    LBox.SetEscButton(LFirstOf({mbCancel, mbNo, mbOK}));

    qsizetype LCount = 0;
    for (QPushButton *LButton : LButtons) {
        if (LButton == nullptr)
            continue;
        if (LCount < FTitlesButtons.size()) // with too few titles the rest keep their captions
            LButton->setText(FTitlesButtons[LCount]);
        if (FButtonDefault != 0 && FButtonDefault == LCount)
            LButton->setFocus();
        ++LCount;
    }

    LBox.exec();
    for (std::size_t LIndex = 0; LIndex < CButtonKinds.size(); ++LIndex) {
        if (LButtons[LIndex] != nullptr && LButtons[LIndex] == LBox.clickedButton())
            return CButtonKinds[LIndex].Result;
    }
    return mrCancel; // the window was closed without a button
}
