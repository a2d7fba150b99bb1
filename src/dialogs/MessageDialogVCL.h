// The message dialog builder over the toolkit's standard message box, with Portuguese title and captions.
#pragma once

#include "dialogs/MessageDialogInterfaces.h"

#include <memory>

class TMessageDialogVCL final : public IMessageDialog,
                                public std::enable_shared_from_this<TMessageDialogVCL> {
    // Only New makes builders: a setter hands out shared ownership of the builder it was called on.
    struct TNewKey {
        explicit TNewKey() = default;
    };

public:
    explicit TMessageDialogVCL(TNewKey);

    // A builder with an empty message, mtWarning, no buttons, no titles and ButtonDefault 0.
    static std::shared_ptr<IMessageDialog> New();

    std::shared_ptr<IMessageDialog> Message(const QString &AValue) override;
    std::shared_ptr<IMessageDialog> Type(TMsgDlgType AValue) override;
    std::shared_ptr<IMessageDialog> TitlesButtons(const QStringList &AValue) override;
    std::shared_ptr<IMessageDialog> Buttons(TMsgDlgButtons AValue) override;
    std::shared_ptr<IMessageDialog> ButtonDefault(int AValue) override;
    TModalResult Show() override;

private:
    QString FMessage;
    TMsgDlgType FType = mtWarning;
    TMsgDlgButtons FButtons;
    QStringList FTitlesButtons;
    int FButtonDefault = 0;
};
