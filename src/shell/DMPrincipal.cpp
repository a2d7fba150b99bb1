// The navigator data module: lists the server's databases, a database's schemas and a schema's
// tables in the main window's tree.
#include "shell/DMPrincipal.h"

#include "connection/AppUtilBanco.h"
#include "connection/DMConexao.h"
#include "dialogs/MessageDialog.h"
#include "session/AppUtil.h"
#include "session/TratarExcecoes.h"

TDMPrincipal *DMPrincipal = nullptr;

namespace {

// Tree nodes compare their texts by the platform's locale-aware, case-sensitive collation.
class TNoArvore : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &AOther) const override {
        return QString::localeAwareCompare(text(0), AOther.text(0)) < 0;
    }
};

// One node per row of the open query, in row order, under AParent (or at the root), in one batch of
// tree updates that ends on every path.
void AdicionarNos(QTreeWidget &ALista, QTreeWidgetItem *AParent, lumivera::data::Query &AQuery,
                  const QString &AColuna) {
    struct TLote {
        QTreeWidget &FLista;
        explicit TLote(QTreeWidget &AArvore)
            : FLista(AArvore) {
            FLista.setUpdatesEnabled(false);
        }
        ~TLote() { FLista.setUpdatesEnabled(true); }
    } LLote(ALista);
    for (AQuery.first(); !AQuery.eof(); AQuery.next()) {
        const QStringList LTexto{AQuery.fieldByName(AColuna).asString()};
        if (AParent)
            new TNoArvore(AParent, LTexto);
        else
            ALista.addTopLevelItem(new TNoArvore(LTexto));
    }
}

} // namespace

TDMPrincipal::TDMPrincipal(QObject *AOwner)
    : QObject(AOwner)
    , QryListaBancos(DMConexao->DBConnection, QStringLiteral("QryListaBancos"))
    , QryListaSchemas(DMConexao->DBConnection, QStringLiteral("QryListaSchemas"))
    , QryListaTabelas(DMConexao->DBConnection, QStringLiteral("QryListaTabelas")) {
    setObjectName(QStringLiteral("DMPrincipal"));
    QryListaBancos.setSQL(QStringLiteral("select datname AS nome_banco \n"
                                         "from pg_database \n"
                                         "where datname not in ('postgres','template1','template0')\n"
                                         "order by datname"));
    QryListaSchemas.setSQL(
        QStringLiteral("select nspname AS nome_schema\n"
                       "from pg_catalog.pg_namespace\n"
                       "where nspname not in ('pg_toast','pg_catalog','information_schema')\n"
                       "order by nspname"));
    QryListaTabelas.setSQL(QStringLiteral("select tablename AS nome_tabela\n"
                                          "from pg_tables\n"
                                          "where schemaname = :schema \n"
                                          "order by tablename"));
}

void TDMPrincipal::ListarBancos(QTreeWidget &ALista) {
    try {
        QryListaBancos.close();
        QryListaBancos.open();
        AdicionarNos(ALista, nullptr, QryListaBancos, QStringLiteral("nome_banco"));
    } catch (const lumivera::data::DatabaseError &E) {
        // A rejected service account was already reported by the login.
        if (E.kind() != lumivera::data::ekUserPwdInvalid)
            TMessageDialog::Error(E.message());
    }
}

QTreeWidgetItem *TDMPrincipal::ListarSchemas(QTreeWidget &ALista, QAbstractButton &AButton,
                                             QLabel &ALabelNomeBanco) {
    QTreeWidgetItem *Result = GetItemBancoConectado();
    QTreeWidgetItem *LNo = ALista.currentItem();
    if (!LNo || LNo->parent() || LNo->childCount() > 0)
        return Result;
    Result = LNo;
    try {
        DMConexao->SetNomeBanco(LNo->text(0));
        SetBancoConectado(ALabelNomeBanco, LNo->text(0));
        // A schema of the new database that bears the old one's name must still list its tables.
        SetSchemaSelecionado(QString());
        QryListaSchemas.close();
        QryListaSchemas.open();
        AdicionarNos(ALista, LNo, QryListaSchemas, QStringLiteral("nome_schema"));
        AButton.setEnabled(true);
        ALista.expandRecursively(ALista.indexFromItem(LNo));
    } catch (const std::exception &E) {
        MostrarExcecao(E);
    }
    return Result;
}

void TDMPrincipal::ListarTabelas(QTreeWidget &ALista) {
    QTreeWidgetItem *LNo = ALista.currentItem();
    if (!LNo || !LNo->parent() || LNo->parent()->text(0) != GetBancoConectado())
        return;
    if (LNo->text(0) == GetSchemaSelecionado())
        return;
    SetSchemaSelecionado(LNo->text(0));
    // A schema whose tables are already under it becomes the selected one without a second listing.
    if (LNo->childCount() > 0)
        return;
    try {
        QryListaTabelas.close();
        QryListaTabelas.paramByName(QStringLiteral("schema")).setAsString(LNo->text(0));
        QryListaTabelas.open();
        AdicionarNos(ALista, LNo, QryListaTabelas, QStringLiteral("nome_tabela"));
        if (!FArvoreOrdenada) {
            ALista.sortItems(0, Qt::AscendingOrder);
            FArvoreOrdenada = true;
        }
        ALista.expandRecursively(ALista.indexFromItem(LNo));
    } catch (const std::exception &E) {
        MostrarExcecao(E);
    }
}
