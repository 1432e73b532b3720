-- The example installation's settings database (Estampo.abs): the Parametres table and settings
-- at the three levels. scripts/demo builds the file with
--   estampo-db sql Estampo.abs --password '#Pomegranat53' < examples/parametres.sql
-- Levels: global (Agence and Utilisateur NULL), agency LYON, user MBERNARD of LYON. Line breaks
-- inside CGV, QCM and PiedDePage2 are stored as "%". The index on (Section, Cle) serves the
-- store's five-column lookup, the one on Cle the CGV conversion every opening runs.
CREATE TABLE Parametres (
  Agence VARCHAR(20),
  Utilisateur VARCHAR(30),
  Section VARCHAR(60),
  Cle VARCHAR(30),
  ValeurType VARCHAR(10),
  ValeurChaine VARCHAR(1000),
  ValeurEntier INTEGER,
  ValeurMemo MEMO
);
CREATE INDEX IxSectionCle ON Parametres (Section, Cle);
CREATE INDEX IxCle ON Parametres (Cle);

-- Global print configuration of the quote, used by agencies without their own.
INSERT INTO Parametres (Section, Cle, ValeurType, ValeurChaine) VALUES ('Devis', 'Orientation', 'STRING', 'Portrait');
INSERT INTO Parametres (Section, Cle, ValeurType, ValeurChaine) VALUES ('Devis', 'Logo', 'STRING', 'Images/logo_orsini.png');
INSERT INTO Parametres (Section, Cle, ValeurType, ValeurMemo) VALUES ('Devis', 'CGV', 'MEMO', 'Conditions générales de vente du groupe Orsini.%Les prix sont établis hors taxes.');
INSERT INTO Parametres (Section, Cle, ValeurType, ValeurChaine) VALUES ('Devis', 'PiedDePage1', 'STRING', 'Groupe Orsini - SAS au capital de 500 000 €');
INSERT INTO Parametres (Section, Cle, ValeurType, ValeurEntier) VALUES ('Devis', 'BloquerConfig', 'ENTIER', 0);
-- An invoice's terms as older versions stored them (STRING): the first open turns them into MEMO.
INSERT INTO Parametres (Section, Cle, ValeurType, ValeurChaine) VALUES ('Facture', 'CGV', 'STRING', 'Facture payable à réception.%Pénalités de retard : trois fois le taux légal.');
INSERT INTO Parametres (Section, Cle, ValeurType, ValeurChaine) VALUES ('Facture', 'Logo', 'STRING', 'Images/logo_orsini.png');

-- The agency LYON prints its quotes with its own terms and footers.
INSERT INTO Parametres (Agence, Section, Cle, ValeurType, ValeurChaine) VALUES ('LYON', 'Devis', 'Orientation', 'STRING', 'Portrait');
INSERT INTO Parametres (Agence, Section, Cle, ValeurType, ValeurChaine) VALUES ('LYON', 'Devis', 'Logo', 'STRING', 'Images/logo_orsini.png');
INSERT INTO Parametres (Agence, Section, Cle, ValeurType, ValeurMemo) VALUES ('LYON', 'Devis', 'CGV', 'MEMO', 'Article 1 - Objet. Les présentes conditions régissent les ventes et poses de menuiseries conclues par l''entreprise.%Article 2 - Prix. Les prix sont établis hors taxes ; la TVA applicable est celle en vigueur à la date de facturation.%Article 3 - Délais. Les délais de fabrication courent à compter de la réception de l''acompte et de la validation des cotes.%Article 4 - Réserve de propriété. Les menuiseries restent la propriété de l''entreprise jusqu''au paiement intégral.');
INSERT INTO Parametres (Agence, Section, Cle, ValeurType, ValeurChaine) VALUES ('LYON', 'Devis', 'QCM', 'STRING', 'Entreprise certifiée RGE Qualibat n° E-12345 - travaux éligibles aux aides à la rénovation.');
INSERT INTO Parametres (Agence, Section, Cle, ValeurType, ValeurChaine) VALUES ('LYON', 'Devis', 'PiedDePage1', 'STRING', 'Menuiseries Orsini & Fils - SARL au capital de 50 000 € - SIRET 123 456 789 00012');
INSERT INTO Parametres (Agence, Section, Cle, ValeurType, ValeurChaine) VALUES ('LYON', 'Devis', 'PiedDePage2', 'STRING', 'Route de Mezzavia, 20167 Ajaccio - 04 95 00 00 00%Assurance décennale n° 987654 - RCS Ajaccio B 123 456 789');
INSERT INTO Parametres (Agence, Section, Cle, ValeurType, ValeurEntier) VALUES ('LYON', 'Devis', 'BloquerConfig', 'ENTIER', 0);

-- SMTP: the connection is set and locked at the global level, at a test server on this machine:
-- the identification is set per agency and per user.
INSERT INTO Parametres (Section, Cle, ValeurType, ValeurChaine) VALUES ('Mail', 'Host', 'STRING', '127.0.0.1');
INSERT INTO Parametres (Section, Cle, ValeurType, ValeurEntier) VALUES ('Mail', 'Port', 'ENTIER', 2525);
INSERT INTO Parametres (Section, Cle, ValeurType, ValeurEntier) VALUES ('Mail', 'UseTLS', 'ENTIER', 0);
INSERT INTO Parametres (Section, Cle, ValeurType, ValeurEntier) VALUES ('Mail', 'BloquerConnexion', 'ENTIER', 1);
INSERT INTO Parametres (Section, Cle, ValeurType, ValeurEntier) VALUES ('Mail', 'BloquerIdentificatio', 'ENTIER', 0);
INSERT INTO Parametres (Agence, Section, Cle, ValeurType, ValeurChaine) VALUES ('LYON', 'Mail', 'Login', 'STRING', 'lyon');
INSERT INTO Parametres (Agence, Section, Cle, ValeurType, ValeurChaine) VALUES ('LYON', 'Mail', 'Password', 'STRING', 'lyon-secret');
INSERT INTO Parametres (Agence, Section, Cle, ValeurType, ValeurChaine) VALUES ('LYON', 'Mail', 'ExpediteurMail', 'STRING', 'lyon@orsini-menuiseries.test');
INSERT INTO Parametres (Agence, Section, Cle, ValeurType, ValeurChaine) VALUES ('LYON', 'Mail', 'ExpediteurNom', 'STRING', 'Orsini Lyon');
INSERT INTO Parametres (Agence, Section, Cle, ValeurType, ValeurEntier) VALUES ('LYON', 'Mail', 'BloquerIdentificatio', 'ENTIER', 0);
INSERT INTO Parametres (Agence, Utilisateur, Section, Cle, ValeurType, ValeurChaine) VALUES ('LYON', 'MBERNARD', 'Mail', 'Login', 'STRING', 'mbernard');
INSERT INTO Parametres (Agence, Utilisateur, Section, Cle, ValeurType, ValeurChaine) VALUES ('LYON', 'MBERNARD', 'Mail', 'Password', 'STRING', 'mb-secret');
INSERT INTO Parametres (Agence, Utilisateur, Section, Cle, ValeurType, ValeurChaine) VALUES ('LYON', 'MBERNARD', 'Mail', 'ExpediteurMail', 'STRING', 'm.bernard@orsini-menuiseries.test');
INSERT INTO Parametres (Agence, Utilisateur, Section, Cle, ValeurType, ValeurChaine) VALUES ('LYON', 'MBERNARD', 'Mail', 'ExpediteurNom', 'STRING', 'Marc Bernard');

-- MBERNARD's mail templates: slot "1" of the picker is key 0, slot "2" key 1; plain text.
INSERT INTO Parametres (Agence, Utilisateur, Section, Cle, ValeurType, ValeurMemo) VALUES ('LYON', 'MBERNARD', 'MailModele', '0', 'MEMO', 'Bonjour,

Veuillez trouver ci-joint notre devis. Nous restons à votre disposition pour tout renseignement.

Cordialement,
Marc Bernard - Menuiseries Orsini & Fils');
INSERT INTO Parametres (Agence, Utilisateur, Section, Cle, ValeurType, ValeurMemo) VALUES ('LYON', 'MBERNARD', 'MailModele', '1', 'MEMO', 'Bonjour,

Vous trouverez ci-joint le procès-verbal de réception de vos travaux.

Cordialement,
Marc Bernard');

-- The user's last printer.
INSERT INTO Parametres (Agence, Utilisateur, Section, Cle, ValeurType, ValeurChaine) VALUES ('LYON', 'MBERNARD', 'Impression', 'DerniereImprimante', 'STRING', 'PDF');
