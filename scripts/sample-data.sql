-- Sample customer databases for the demo: run by the superuser with psql.
CREATE DATABASE vendas OWNER lumivera;
CREATE DATABASE estoque OWNER lumivera;
CREATE DATABASE rh OWNER lumivera;

\connect vendas
SET ROLE lumivera;
CREATE TABLE licenciamento (contrato varchar(20) PRIMARY KEY, cliente text NOT NULL, validade date);
INSERT INTO licenciamento VALUES ('CT-2026-00417', 'Comercial Aurora Ltda.', '2027-06-30');

CREATE TABLE clientes (
    id          serial PRIMARY KEY,
    nome        varchar(120) NOT NULL,
    cpf_cnpj    varchar(18) UNIQUE,
    email       text,
    ativo       boolean NOT NULL DEFAULT true,
    limite      numeric(12,2) DEFAULT 0,
    cadastro    timestamp NOT NULL DEFAULT now(),
    observacao  text
);
INSERT INTO clientes (nome, cpf_cnpj, email, ativo, limite, cadastro, observacao)
SELECT 'Cliente ' || g, lpad(g::text, 14, '0'), 'cliente' || g || '@exemplo.com.br', g % 7 <> 0,
       (g * 137.5) % 25000, timestamp '2024-01-01' + g * interval '9 hours',
       CASE WHEN g % 5 = 0 THEN 'Pagamento sempre em dia; prefere boleto.' END
FROM generate_series(1, 250) g;

CREATE TABLE produtos (
    codigo      integer PRIMARY KEY,
    descricao   text NOT NULL,
    preco       numeric(10,2) NOT NULL,
    peso_kg     double precision,
    foto        bytea
);
INSERT INTO produtos
SELECT g, 'Produto ' || g, round((g * 3.75)::numeric, 2), g * 0.125, decode(md5(g::text), 'hex')
FROM generate_series(1, 120) g;

CREATE TABLE pedidos (
    numero      bigserial PRIMARY KEY,
    cliente_id  integer NOT NULL REFERENCES clientes (id),
    emissao     date NOT NULL,
    hora        time,
    total       numeric(12,2) NOT NULL
);
INSERT INTO pedidos (cliente_id, emissao, hora, total)
SELECT 1 + g % 250, date '2026-01-01' + g % 340, time '08:00' + (g % 600) * interval '1 minute',
       round((g * 19.9)::numeric % 5000, 2)
FROM generate_series(1, 2000) g;

CREATE TABLE itens_pedido (
    pedido      bigint NOT NULL REFERENCES pedidos (numero),
    produto     integer NOT NULL REFERENCES produtos (codigo),
    quantidade  integer NOT NULL CHECK (quantidade > 0),
    PRIMARY KEY (pedido, produto)
);
INSERT INTO itens_pedido SELECT 1 + g % 2000, 1 + g % 120, 1 + g % 9 FROM generate_series(1, 5000) g
ON CONFLICT DO NOTHING;

-- A log table without a primary key.
CREATE TABLE log_importacao (quando timestamptz DEFAULT now(), arquivo text, linhas integer);
INSERT INTO log_importacao (arquivo, linhas) VALUES ('clientes.csv', 250), ('produtos.csv', 120);

CREATE SCHEMA financeiro;
CREATE TABLE financeiro.contas_receber (
    id          serial PRIMARY KEY,
    pedido      bigint REFERENCES pedidos (numero),
    vencimento  date NOT NULL,
    valor       numeric(12,2) NOT NULL,
    pago        boolean DEFAULT false
);
INSERT INTO financeiro.contas_receber (pedido, vencimento, valor, pago)
SELECT numero, emissao + 30, total, numero % 3 = 0 FROM pedidos;
CREATE TABLE financeiro.plano_contas (conta varchar(12), descricao text);
INSERT INTO financeiro.plano_contas VALUES ('1.1.01', 'Caixa'), ('1.1.02', 'Bancos'), ('3.1.01', 'Vendas');

\connect estoque
SET ROLE lumivera;
CREATE TABLE licenciamento (contrato varchar(20));
INSERT INTO licenciamento VALUES ('CT-2026-00418');
CREATE TABLE depositos (id smallint PRIMARY KEY, nome text NOT NULL);
INSERT INTO depositos VALUES (1, 'Central'), (2, 'Filial Norte');
CREATE TABLE saldos (deposito smallint REFERENCES depositos, produto integer, quantidade numeric(14,3),
                     atualizado timestamptz DEFAULT now());
INSERT INTO saldos SELECT 1 + g % 2, g, g * 1.5 FROM generate_series(1, 300) g;

\connect rh
SET ROLE lumivera;
CREATE SCHEMA folha;
CREATE TABLE folha.funcionarios (matricula integer PRIMARY KEY, nome text, admissao date, salario numeric(10,2));
INSERT INTO folha.funcionarios VALUES (1001, 'Ana Souza', '2019-03-11', 6200.00), (1002, 'João Lima', '2021-08-02', 4800.50);
