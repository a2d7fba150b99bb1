// The dialog vocabulary (types, button kinds, results) and the builder interface every dialog goes through.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <initializer_list>
#include <memory>

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
using enum TMsgDlgType;

// The order of the kinds is the order in which a dialog lays out its buttons, left to right.
// A scoped enum keeps a braced list of kinds from converting to a list of format arguments.
enum class TMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose
};
using enum TMsgDlgBtn;

// A set of button kinds, written as a braced list: {mbYes, mbNo}.
class TMsgDlgButtons {
public:
    constexpr TMsgDlgButtons() = default;
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> AButtons) {
        for (const TMsgDlgBtn LButton : AButtons)
            FBits = static_cast<std::uint16_t>(FBits | Bit(LButton));
    }
    constexpr bool Contains(TMsgDlgBtn AButton) const { return (FBits & Bit(AButton)) != 0; }

private:
    static constexpr std::uint16_t Bit(TMsgDlgBtn AButton) {
        return static_cast<std::uint16_t>(1u << static_cast<unsigned>(AButton));
    }
    std::uint16_t FBits = 0;
};

// The result of a modal dialog: the value of the pressed button; mrCancel when the window is closed.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrClose = 8;
constexpr TModalResult mrAll = 12;
constexpr TModalResult mrNoToAll = 13;
constexpr TModalResult mrYesToAll = 14;

// A fluent builder of one message dialog. Each setter stores its value (a later call replaces an
// earlier one) and returns the same builder, so that calls chain and the chain keeps it alive.
class IMessageDialog {
public:
    virtual ~IMessageDialog() = default;

    virtual std::shared_ptr<IMessageDialog> Message(const QString &AValue) = 0;
    virtual std::shared_ptr<IMessageDialog> Type(TMsgDlgType AValue) = 0;
    // Captions by button position, left to right, replacing the Portuguese ones.
    virtual std::shared_ptr<IMessageDialog> TitlesButtons(const QStringList &AValue) = 0;
    virtual std::shared_ptr<IMessageDialog> Buttons(TMsgDlgButtons AValue) = 0;
    // The position of the button that gets the keyboard focus; 0 keeps the dialog's default button.
    virtual std::shared_ptr<IMessageDialog> ButtonDefault(int AValue) = 0;
    // Builds a new dialog window, shows it modally and returns the pressed button's result.
    virtual TModalResult Show() = 0;
};
