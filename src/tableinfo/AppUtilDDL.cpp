// A table's definition as the "SQL" page shows it: the template filled from the catalogue, then
// coloured line by line.
#include "tableinfo/AppUtilDDL.h"

#include "session/AppUtil.h"
#include "tableinfo/DMInformacoesTabela.h"
#include "tableinfo/FormInformacoesTabela.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeWidget>

const QStringList TiposDDL{QStringLiteral("bit varying"),
                           QStringLiteral("character varying"),
                           QStringLiteral("bigint"),
                           QStringLiteral("bigserial"),
                           QStringLiteral("bit"),
                           QStringLiteral("boolean"),
                           QStringLiteral("box"),
                           QStringLiteral("cidr"),
                           QStringLiteral("circle"),
                           QStringLiteral("date"),
                           QStringLiteral("double precision"),
                           QStringLiteral("inet"),
                           QStringLiteral("integer"),
                           QStringLiteral("bytea"),
                           QStringLiteral("character"),
                           QStringLiteral("json"),
                           QStringLiteral("jsonb"),
                           QStringLiteral("line"),
                           QStringLiteral("lseg"),
                           QStringLiteral("macaddr"),
                           QStringLiteral("macaddr8"),
                           QStringLiteral("money"),
                           QStringLiteral("numeric"),
                           QStringLiteral("path"),
                           QStringLiteral("pg_lsn"),
                           QStringLiteral("pg_snapshot"),
                           QStringLiteral("point"),
                           QStringLiteral("polygon"),
                           QStringLiteral("real"),
                           QStringLiteral("smallint"),
                           QStringLiteral("smallserial"),
                           QStringLiteral("serial"),
                           QStringLiteral("text"),
                           QStringLiteral("time without time zone"),
                           QStringLiteral("time with time zone"),
                           QStringLiteral("timestamp without time zone"),
                           QStringLiteral("timestamp with time zone"),
                           QStringLiteral("uuid"),
                           QStringLiteral("xml")};

const QStringList PalavrasChaveDDL{QStringLiteral("NOT"),
                                   QStringLiteral("COLLATE"),
                                   QStringLiteral("CONSTRAINT"),
                                   QStringLiteral("PRIMARY KEY"),
                                   QStringLiteral("FOREIGN KEY"),
                                   QStringLiteral("REFERENCES"),
                                   QStringLiteral("MATCH SIMPLE"),
                                   QStringLiteral("DEFAULT"),
                                   QStringLiteral("ON UPDATE RESTRICT"),
                                   QStringLiteral("ON DELETE RESTRICT"),
                                   QStringLiteral("ON INSERT RESTRICT"),
                                   QStringLiteral("ON UPDATE NO ACTION"),
                                   QStringLiteral("ON DELETE NO ACTION")};

namespace {

QColor CorPalavraChave() {
    return {211, 85, 186};
}
QColor CorNome() {
    return {0, 0, 255};
}

// Colours ATamanho characters from APosicao (clipped to the text); the selection of that span.
QTextCursor Colorir(QTextEdit &AEditor, int APosicao, int ATamanho, const QColor &ACor, bool ANegrito) {
    QTextCursor LCursor(AEditor.document());
    const int LFim = LCursor.document()->characterCount() - 1;
    LCursor.setPosition(qBound(0, APosicao, LFim));
    LCursor.setPosition(qBound(0, APosicao + ATamanho, LFim), QTextCursor::KeepAnchor);
    QTextCharFormat LFormato;
    LFormato.setForeground(ACor);
    LFormato.setFontWeight(ANegrito ? QFont::Bold : QFont::Normal);
    LCursor.mergeCharFormat(LFormato);
    return LCursor;
}

QTextCursor ColorirNaLinha(QTextEdit &AEditor, int ALinha, int AColuna, int ATamanho, const QColor &ACor,
                           bool ANegrito) {
    return Colorir(AEditor, AEditor.document()->findBlockByNumber(ALinha).position() + AColuna, ATamanho,
                   ACor, ANegrito);
}

// The later of two spans, when there is one.
void Guardar(QTextCursor &AUltimo, const QTextCursor &ATrecho) {
    if (!ATrecho.isNull())
        AUltimo = ATrecho;
}

QString Linha(const QTextEdit &AEditor, int ALinha) {
    return AEditor.document()->findBlockByNumber(ALinha).text();
}

// The "." between the schema and the table on the first line. A quoted schema name may hold a
// "." of its own, so the search starts after it.
qsizetype IndicePontoDoNome(const QString &ALinha) {
    const QString LAntes = QStringLiteral("EXISTS ");
    qsizetype LIndice = ALinha.indexOf(LAntes);
    if (LIndice < 0)
        return ALinha.indexOf(QLatin1Char('.'));
    LIndice += LAntes.size();
    if (LIndice < ALinha.size() && ALinha[LIndice] == QLatin1Char('"')) {
        for (++LIndice; LIndice < ALinha.size(); ++LIndice) {
            if (ALinha[LIndice] != QLatin1Char('"'))
                continue;
            if (LIndice + 1 < ALinha.size() && ALinha[LIndice + 1] == QLatin1Char('"'))
                ++LIndice; // a doubled quote stays inside the name
            else
                break;
        }
    }
    return ALinha.indexOf(QLatin1Char('.'), LIndice);
}

// Each line followed by a line break, as a list gives its text.
QString TextoDaLista(const QStringList &ALinhas) {
    QString LTexto;
    for (const QString &LLinha : ALinhas)
        LTexto += LLinha + QLatin1Char('\n');
    return LTexto;
}

// The field ACampo of every row, as text; NULL as an empty line.
QStringList LinhasDe(lumivera::data::Query &AQuery, int ACampo = 0) {
    QStringList LLinhas;
    for (AQuery.first(); !AQuery.eof(); AQuery.next())
        LLinhas << (AQuery.isNull(AQuery.recNo(), ACampo) ? QString()
                                                          : AQuery.asString(AQuery.recNo(), ACampo));
    return LLinhas;
}

// The CREATE SEQUENCE statements the columns' defaults need, each once, in column order, followed
// by an empty line; nothing when no default reads a sequence.
QString SequenciasDe(lumivera::data::Query &AColunas) {
    QStringList LComandos;
    for (const QString &LDaColuna : LinhasDe(AColunas, 1))
        for (const QString &LComando : LDaColuna.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (!LComandos.contains(LComando))
                LComandos << LComando;
    return LComandos.isEmpty() ? QString() : TextoDaLista(LComandos) + QLatin1Char('\n');
}

// The line that begins the table's statement: after the sequences it needs, when there are any.
int LinhaDaTabela(const QTextEdit &AEditor) {
    const QTextDocument &LDocumento = *AEditor.document();
    for (QTextBlock LBloco = LDocumento.begin(); LBloco.isValid(); LBloco = LBloco.next())
        if (LBloco.text().startsWith(QStringLiteral("CREATE TABLE")))
            return LBloco.blockNumber();
    return 0;
}

// From the start of line ALinha to the last letter of its "EXISTS".
QTextCursor ColorirAteExists(QTextEdit &AEditor, int ALinha) {
    return ColorirNaLinha(AEditor, ALinha, 0,
                          static_cast<int>(Linha(AEditor, ALinha).indexOf(QStringLiteral("EXISTS"))) + 1 + 5,
                          CorPalavraChave(), true);
}

} // namespace

void DefinirTextoDDL(QTextEdit &AEditor, const QString &ATexto) {
    AEditor.setPlainText(ATexto);
    QTextCursor LCursor(AEditor.document());
    LCursor.select(QTextCursor::Document);
    QTextCharFormat LFormato;
    LFormato.setForeground(QColor(Qt::black));
    LFormato.setFontWeight(QFont::Normal);
    LCursor.setCharFormat(LFormato);
}

QString PreencherModeloDDL(const QString &AModelo, const QString &ASchema, const QString &ATabela,
                           const QStringList &AColunas, const QStringList &AConstraints) {
    static const QRegularExpression LMarcadores(
        QStringLiteral("!schema|!tabela|!lista_colunas|!lista_constraints"));
    QString LTexto;
    qsizetype LDe = 0;
    for (const QRegularExpressionMatch &LMarca : LMarcadores.globalMatch(AModelo)) {
        LTexto += QStringView(AModelo).mid(LDe, LMarca.capturedStart() - LDe);
        const QString LNome = LMarca.captured();
        if (LNome == QLatin1String("!schema"))
            LTexto += ASchema;
        else if (LNome == QLatin1String("!tabela"))
            LTexto += ATabela;
        else if (LNome == QLatin1String("!lista_colunas"))
            LTexto += TextoDaLista(AColunas);
        else
            LTexto += TextoDaLista(AConstraints);
        LDe = LMarca.capturedEnd();
    }
    return LTexto + AModelo.mid(LDe);
}

QStringList CortarVirgulaFinal(const QStringList &ALinhas) {
    if (ALinhas.isEmpty())
        return ALinhas;
    QStringList LLinhas = ALinhas;
    QString &LUltima = LLinhas.last();
    qsizetype LFim = LUltima.size();
    while (LFim > 0 && LUltima[LFim - 1] == QLatin1Char(' '))
        --LFim;
    if (LFim > 0 && LUltima[LFim - 1] == QLatin1Char(','))
        LUltima.truncate(LFim - 1);
    return LLinhas;
}

void MontarDDLTabela(QTreeWidget &ALista) {
    if (!FormInformacoesTabela)
        return;
    const QTreeWidgetItem *LItem = ALista.currentItem();
    if (!LItem || !LItem->parent() || LItem->parent()->text(0) != GetSchemaSelecionado())
        return;
    SetTabelaSelecionada(ALista);
    QTextEdit &LEditor = *FormInformacoesTabela->MemEstruturaDDL;
    DefinirTextoDDL(LEditor, GetModeloDDL());
    TDMInformacoesTabela &LModulo = *DMInformacoesTabela;
    LModulo.MontarListaColunasDDL();
    LModulo.MontarListaConstraintsDDL();
    LModulo.MontarNomesDDL();
    const QStringList LConstraints = CortarVirgulaFinal(LinhasDe(LModulo.QryListaConstraintsDDL));
    // Without constraints the last column ends the list: its comma would make the text invalid SQL.
    QStringList LColunas = LinhasDe(LModulo.QryListaColunasDDL);
    if (LConstraints.isEmpty())
        LColunas = CortarVirgulaFinal(LColunas);
    lumivera::data::Query &LNomes = LModulo.QryNomesDDL;
    // The sequences come first: the table's defaults name them, so they must exist before it.
    DefinirTextoDDL(LEditor, SequenciasDe(LModulo.QryListaColunasDDL) +
                                 PreencherModeloDDL(LEditor.toPlainText(), LNomes.asString(0, 0),
                                                    LNomes.asString(0, 1), LColunas, LConstraints));
    ColorirDDL(LEditor);
}

void ColorirDDL(QTextEdit &AEditor) {
    // One edit block: the editor lays the text out once, not once per span.
    QTextCursor LLote(AEditor.document());
    LLote.beginEditBlock();
    const int LTabela = LinhaDaTabela(AEditor);
    QTextCursor LUltimo;
    // The sequences before the table: their command as the table's, their types and keywords.
    for (int LLinha = 0; LLinha < LTabela; ++LLinha) {
        if (Linha(AEditor, LLinha).isEmpty())
            continue;
        LUltimo = ColorirAteExists(AEditor, LLinha);
        Guardar(LUltimo, ColorirTiposDDL(AEditor, LLinha));
        Guardar(LUltimo, ColorirPalavrasChaveDDL(AEditor, LLinha));
    }
    const QString LPrimeira = Linha(AEditor, LTabela);
    LUltimo = ColorirAteExists(AEditor, LTabela);
    // From the "." to the end of the line and its line break: the schema stays black.
    const qsizetype LPonto = IndicePontoDoNome(LPrimeira);
    if (LPonto >= 0)
        LUltimo = ColorirNaLinha(AEditor, LTabela, static_cast<int>(LPonto),
                                 static_cast<int>(LPrimeira.size() - LPonto) + 1, CorNome(), false);
    const int LLinhas = AEditor.document()->blockCount();
    for (int LLinha = LTabela + 2; LLinha < LLinhas; ++LLinha) {
        Guardar(LUltimo, ColorirTiposDDL(AEditor, LLinha));
        Guardar(LUltimo, ColorirPalavrasChaveDDL(AEditor, LLinha));
    }
    LLote.endEditBlock();
    AEditor.setTextCursor(LUltimo);
}

QTextCursor ColorirTiposDDL(QTextEdit &AEditor, int ALinha) {
    const QString LTexto = Linha(AEditor, ALinha);
    QTextCursor LUltimo;
    for (const QString &LTipo : TiposDDL) {
        if (!LTexto.contains(LTipo) || LTexto.contains(LTipo + QStringLiteral(" varying")))
            continue;
        // A name such as valor_integer_x holds the type only as a part of a word.
        if (LTexto.contains(QLatin1Char('_') + LTipo) && LTexto.contains(LTipo + QLatin1Char('_')))
            continue;
        LUltimo = ColorirNaLinha(AEditor, ALinha, static_cast<int>(LTexto.indexOf(LTipo)),
                                 static_cast<int>(LTipo.size()), CorNome(), false);
    }
    return LUltimo;
}

QTextCursor ColorirPalavrasChaveDDL(QTextEdit &AEditor, int ALinha) {
    const QString LTexto = Linha(AEditor, ALinha);
    QTextCursor LUltimo;
    for (const QString &LPalavra : PalavrasChaveDDL) {
        if (LTexto.contains(LPalavra))
            LUltimo = ColorirNaLinha(AEditor, ALinha, static_cast<int>(LTexto.indexOf(LPalavra)),
                                     static_cast<int>(LPalavra.size()), CorPalavraChave(), true);
    }
    return LUltimo;
}
