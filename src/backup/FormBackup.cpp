// The backup screen: writes a pg_dump backup of the connected database or of one table.
#include "backup/FormBackup.h"

#include "backup/ExecucaoBackup.h"
#include "dialogs/MessageDialog.h"
#include "platform/BackupDefaults.h"
#include "session/TelaHospedada.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

// Lets the technician pick a destination folder, then builds and runs a backup into it and reports
// the outcome in a message. AbrirTela keeps a single screen through this pointer, and closeEvent
// empties it so that the next call creates a new one. The first show fills the path field with the
// default folder, and the picker can replace it. The generate button reads that field together
// with the tree found in the main window, so AbrirTela has to store that window before a backup
// can follow the tree's selection.
QPointer<TFormBackup> FormBackup;

namespace {

// Sized in pixels rather than points, so the text keeps its proportion to the fixed pixel geometry
// of the buttons and the path field whatever the screen's DPI.
QFont FonteBotoes(bool ANegrito) {
    QFont LFonte(QStringLiteral("MS Sans Serif"));
    LFonte.setPixelSize(11);
    LFonte.setBold(ANegrito);
    return LFonte;
}

// The folder picker: a folder typed that does not exist yet is made once the technician agrees.
class TDlgCaminhoBackup : public QFileDialog {
public:
    explicit TDlgCaminhoBackup(QWidget *AOwner)
        : QFileDialog(AOwner, QString(), QDir::rootPath()) {
        setObjectName(QStringLiteral("DlgCaminhoBackup"));
        setFileMode(QFileDialog::Directory);
        // The same picker everywhere, so that a typed folder can be offered for creation.
        setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    }

protected:
    void accept() override {
        // With nothing selected, value(0) gives an empty string instead of failing, and the base
        // class decides what happens.
        const QString LPasta = selectedFiles().value(0);
        // Returning before QFileDialog::accept keeps the picker open, so after a "no" or a failed
        // creation another folder can be chosen. mkpath also makes missing parents: for /a/b/c
        // where only /a exists, both b and c are created.
        if (!LPasta.isEmpty() && !QFileInfo::exists(LPasta)) {
            const QString LNome = QDir::toNativeSeparators(LPasta);
            if (!TMessageDialog::Question(
                    QStringLiteral("A pasta ") + LNome + QStringLiteral(" não existe. Deseja criá-la?"), 0))
                return;
            if (!QDir().mkpath(LPasta)) {
                TMessageDialog::Error(QStringLiteral("Não foi possível criar a pasta ") + LNome +
                                      QLatin1Char('.'));
                return;
            }
        }
        QFileDialog::accept();
    }
};

QPushButton *CriarBotao(const QString &ATexto, const QString &ANome, QWidget *AParent) {
    auto *LBotao = new QPushButton(ATexto, AParent);
    LBotao->setObjectName(ANome);
    LBotao->setFixedSize(125, 49);
    LBotao->setFont(FonteBotoes(false));
    QPalette LPaleta = LBotao->palette();
    // Set on the button itself, so the caption stays black even when the desktop theme uses a
    // light button text.
    LPaleta.setColor(QPalette::ButtonText, Qt::black);
    LBotao->setPalette(LPaleta);
    return LBotao;
}

} // namespace

TFormBackup::TFormBackup(QWidget *AOwner)
    : QWidget(AOwner) {
    setObjectName(QStringLiteral("FormBackup"));
    setWindowTitle(QStringLiteral("Backup"));
    CriarComponentes();
    resize(401, 125);
}

void TFormBackup::CriarComponentes() {
    QFont LFonte(QStringLiteral("Segoe UI"));
    LFonte.setPixelSize(12);
    setFont(LFonte);
    QPalette LPaleta = palette();
    LPaleta.setColor(QPalette::Window, LPaleta.color(QPalette::Button));
    setPalette(LPaleta);
    // A child widget does not paint its own Window colour by default; without this the button
    // colour set above would not show.
    setAutoFillBackground(true);

    auto *LForma = new QVBoxLayout(this);
    LForma->setContentsMargins(0, 0, 0, 0);
    GroupBoxPrincipal = new QGroupBox(this);
    GroupBoxPrincipal->setObjectName(QStringLiteral("GroupBoxPrincipal"));
    LForma->addWidget(GroupBoxPrincipal);

    // The field and its button keep their place at the top-left corner, whatever the size.
    LblCaminho = new QLabel(QStringLiteral("Caminho de Gravação do Backup"), GroupBoxPrincipal);
    LblCaminho->setObjectName(QStringLiteral("LblCaminho"));
    LblCaminho->setGeometry(14, 11, 346, 15);
    EditCaminho = new QLineEdit(GroupBoxPrincipal);
    EditCaminho->setObjectName(QStringLiteral("EditCaminho"));
    EditCaminho->setGeometry(14, 27, 346, 21);
    // The path changes only through the picker. Click focus keeps the field out of the Tab order
    // while its text can still be selected and copied.
    EditCaminho->setReadOnly(true);
    EditCaminho->setFocusPolicy(Qt::ClickFocus);
    EditCaminho->setFont(FonteBotoes(true));
    QPalette LPaletaCaminho = EditCaminho->palette();
    LPaletaCaminho.setColor(QPalette::Base, LPaleta.color(QPalette::Button));
    EditCaminho->setPalette(LPaletaCaminho);
    LblCaminho->setBuddy(EditCaminho);
    SpbCaminhoBackup = new QToolButton(GroupBoxPrincipal);
    SpbCaminhoBackup->setObjectName(QStringLiteral("SpbCaminhoBackup"));
    SpbCaminhoBackup->setGeometry(366, 27, 23, 21);
    SpbCaminhoBackup->setAutoRaise(true);
    SpbCaminhoBackup->setIcon(QIcon(QStringLiteral(":/pasta-backup.svg")));

    PanelButton = new QFrame(GroupBoxPrincipal);
    PanelButton->setObjectName(QStringLiteral("PanelButton"));
    PanelButton->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PanelButton->setFixedHeight(59);
    btnGerarBackup =
        CriarBotao(QStringLiteral("&Gerar Backup"), QStringLiteral("btnGerarBackup"), PanelButton);
    btnFechar = CriarBotao(QStringLiteral("&Fechar"), QStringLiteral("btnFechar"), PanelButton);
    // "&Gerar Backup" stays at the left, "&Fechar" at the right edge when the screen grows.
    auto *LBarra = new QHBoxLayout(PanelButton);
    const int LBorda = PanelButton->frameWidth();
    // The layout starts inside the frame, so the border is taken off each margin to measure from
    // the panel's outer edge: with a border of 1 the left margin is 131 and the button begins at
    // 132. Vertically, 5 + 49 + 5 fills the panel's 59 pixels.
    LBarra->setContentsMargins(132 - LBorda, 5 - LBorda, 7 - LBorda, 5 - LBorda);
    LBarra->setSpacing(0);
    LBarra->addWidget(btnGerarBackup);
    LBarra->addSpacing(6);
    LBarra->addStretch();
    LBarra->addWidget(btnFechar);
    // This layout manages only the panel, which the stretch pushes to the bottom. The label, field
    // and picker button are left out of it and keep the geometry given above.
    auto *LCaixa = new QVBoxLayout(GroupBoxPrincipal);
    LCaixa->setContentsMargins(0, 0, 0, 0);
    LCaixa->addStretch();
    LCaixa->addWidget(PanelButton);

    connect(SpbCaminhoBackup, &QToolButton::clicked, this, [this] { SpbCaminhoBackupClick(); });
    connect(btnGerarBackup, &QPushButton::clicked, this, [this] { btnGerarBackupClick(); });
    connect(btnFechar, &QPushButton::clicked, this, [this] { btnFecharClick(); });
}

void TFormBackup::AbrirTela(QWidget *AObject, QMdiArea *APanel) {
    if (FormBackup) {
        MaximizarTela(*FormBackup);
        return;
    }
    // CriarTela has to fill FormBackup, which is dereferenced right after. AObject is kept as a
    // plain pointer that is not cleared on destruction, so it must outlive the screen.
    CriarTela(FormBackup, AObject, *APanel, TModoTela::Emoldurada);
    FormBackup->FFormPrincipal = AObject;
    MostrarTela(*FormBackup);
}

void TFormBackup::showEvent(QShowEvent *AEvent) {
    QWidget::showEvent(AEvent);
    // A widget can be shown many times, for instance after being hidden. Only the first show sets
    // the default, otherwise a folder already picked would be overwritten.
    if (!FMostrada) {
        FMostrada = true;
        FormShow();
    }
}

void TFormBackup::closeEvent(QCloseEvent *AEvent) {
    // Its frame closes it once more on the way out, when a new instance may already be open.
    if (FormBackup == this)
        FormBackup = nullptr;
    QWidget::closeEvent(AEvent);
}

void TFormBackup::FormShow() {
    EditCaminho->setText(ComSeparadorFinal(lumivera::platform::defaultBackupFolder()));
}

void TFormBackup::SpbCaminhoBackupClick() {
    TDlgCaminhoBackup LDialogo(this);
    // A cancelled picker leaves the current path as it was. A chosen one goes through
    // ComSeparadorFinal like the default, so both reach the field in the same form.
    if (LDialogo.exec() == QDialog::Accepted && !LDialogo.selectedFiles().isEmpty())
        EditCaminho->setText(ComSeparadorFinal(LDialogo.selectedFiles().constFirst()));
}

void TFormBackup::btnGerarBackupClick() {
    const QString LPgDump = CaminhoPgDump();
    // Checked before the folder is created, so a missing pg_dump leaves nothing on disk. QFileInfo
    // does not search PATH: CaminhoPgDump must return a path that itself leads to a file.
    if (!QFileInfo(LPgDump).isFile()) {
        TMessageDialog::Warning(QStringLiteral("Backup não realizado entre em contato com Suporte Técnico.\r"
                                               "Para Atualizar a DLL para Versão 2.000 ou Superior"));
        return;
    }
    try {
        // A folder that cannot be made is reported when the archive cannot be written there.
        QDir().mkpath(EditCaminho->text());
        const TComandoBackup LComando = MontarComandoBackup(
            LPgDump, EditCaminho->text(),
            FFormPrincipal ? FFormPrincipal->findChild<QTreeWidget *>(QStringLiteral("tvListaBancos"))
                           : nullptr);
        // Stored before the run, so it names this attempt's archive even when the backup is
        // stopped or fails. If MontarComandoBackup throws, the previous value stays.
        FLocalSalvo = LComando.LocalSalvo;
        // False means the technician stopped it, which needs no message. Failures arrive as
        // exceptions and are shown below, so they do not leave the click handler.
        if (GerarBackup(LComando, this))
            TMessageDialog::Info(QStringLiteral("Backup Gerado com sucesso!"));
    } catch (const std::exception &E) {
        TMessageDialog::Error(QString::fromUtf8(E.what()));
    }
}

void TFormBackup::btnFecharClick() {
    close();
}
