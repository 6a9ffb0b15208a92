#!/usr/bin/python3
"""The files people have, imported by the real program into a fresh table
each and read back with python dbfread: one file per program with the header
line or card it writes, and the bad cases of the import.

Arguments: the program, the delivered tables. Prints, for each source, what
came in and what the listing named as not taken.
"""
import os
import shutil
import subprocess
import sys
import tempfile

import dbfread

BIN, DATA = sys.argv[1], sys.argv[2]
failures = 0


def fresh():
    d = tempfile.mkdtemp(prefix="kw-sources-")
    for f in os.listdir(DATA):
        shutil.copy(os.path.join(DATA, f), d)
    return d


def run(d, *args):
    p = subprocess.run([BIN, *args, "--verzeichnis", d], capture_output=True, text=True,
                       cwd="/")
    return p.returncode, p.stdout + p.stderr


def records(d):
    out = []
    for r in dbfread.DBF(os.path.join(d, "M01.DBF"), encoding="cp437", char_decode_errors="strict"):
        if r["IDNR"] == "000000":
            continue
        out.append({k: (v.isoformat() if hasattr(v, "isoformat") else v) for k, v in r.items()
                    if v not in ("", None)})
    return out


def check(name, ok, what):
    global failures
    if ok:
        print(f"ok: {name}: {what}")
    else:
        failures += 1
        print(f"FEHLER: {name}: {what}")


def crlf(*lines):
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


# ---- the files, one per source ----

GOOGLE_OLD_HEAD = (
    "Name,Given Name,Additional Name,Family Name,Yomi Name,Given Name Yomi,Additional Name Yomi,"
    "Family Name Yomi,Name Prefix,Name Suffix,Initials,Nickname,Short Name,Maiden Name,Birthday,"
    "Gender,Location,Billing Information,Directory Server,Mileage,Occupation,Hobby,Sensitivity,"
    "Priority,Subject,Notes,Language,Photo,Group Membership,E-mail 1 - Type,E-mail 1 - Value,"
    "Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,Phone 2 - Value,Address 1 - Type,"
    "Address 1 - Formatted,Address 1 - Street,Address 1 - City,Address 1 - PO Box,"
    "Address 1 - Region,Address 1 - Postal Code,Address 1 - Country,Address 1 - Extended Address,"
    "Organization 1 - Type,Organization 1 - Name,Organization 1 - Yomi Name,Organization 1 - Title,"
    "Organization 1 - Department,Organization 1 - Symbol,Organization 1 - Location,"
    "Organization 1 - Job Description,Website 1 - Type,Website 1 - Value")
GOOGLE_OLD_ROW = (
    "Jürgen Müller,Jürgen,,Müller,,,,,,,,,,,1965-04-12,male,,,,,,,,,,Kennt Eva,,,* My Contacts,"
    "* Home,jm@example.de,Mobile,0171 1111111,Work,089 222222,Home,"
    "\"Hauptstr. 1\n80331 München\",Hauptstr. 1,München,,,80331,Deutschland,,,Acme AG,,Einkauf,,,,,"
    "Profile,https://jm.example")

GOOGLE_NEW_HEAD = (
    "First Name,Middle Name,Last Name,Phonetic First Name,Phonetic Middle Name,Phonetic Last Name,"
    "Name Prefix,Name Suffix,Nickname,File As,Organization Name,Organization Title,"
    "Organization Department,Birthday,Notes,Photo,Labels,E-mail 1 - Label,E-mail 1 - Value,"
    "E-mail 2 - Label,E-mail 2 - Value,Phone 1 - Label,Phone 1 - Value,Phone 2 - Label,"
    "Phone 2 - Value,Address 1 - Label,Address 1 - Formatted,Address 1 - Street,Address 1 - City,"
    "Address 1 - PO Box,Address 1 - Region,Address 1 - Postal Code,Address 1 - Country,"
    "Address 1 - Extended Address,Website 1 - Label,Website 1 - Value")
GOOGLE_NEW_ROWS = [
    "Lea,,Schmidt,,,,Dr.,,,,,,,--03-14,,,* myContacts,* Home,lea@example.org,Work,"
    "lea.schmidt@arbeit.example,Mobile,+49 170 2223334 ::: +49 170 9998887,Home,040 123,Home,,"
    "Gartenstraße 4,Hamburg,,,20095,Deutschland,,,",
    ",,,,,,,,,,Kirschblüte GmbH,,,,,,* myContacts,Work,info@kirschbluete.example,,,Work,"
    "030 5550,,,Work,,Blütenweg 1,Berlin,,,10115,Germany,,,",
]

OUTLOOK_EN_HEAD = (
    '"Title","First Name","Middle Name","Last Name","Suffix","Company","Department","Job Title",'
    '"Business Street","Business Street 2","Business Street 3","Business City","Business State",'
    '"Business Postal Code","Business Country/Region","Home Street","Home Street 2",'
    '"Home Street 3","Home City","Home State","Home Postal Code","Home Country/Region",'
    '"Other Street","Other Street 2","Other Street 3","Other City","Other State",'
    '"Other Postal Code","Other Country/Region","Assistant\'s Phone","Business Fax",'
    '"Business Phone","Business Phone 2","Callback","Car Phone","Company Main Phone","Home Fax",'
    '"Home Phone","Home Phone 2","ISDN","Mobile Phone","Other Fax","Other Phone","Pager",'
    '"Primary Phone","Radio Phone","TTY/TDD Phone","Telex","Account","Anniversary",'
    '"Assistant\'s Name","Billing Information","Birthday","Business Address PO Box","Categories",'
    '"Children","Directory Server","E-mail Address","E-mail Type","E-mail Display Name",'
    '"E-mail 2 Address","E-mail 2 Type","E-mail 2 Display Name","E-mail 3 Address",'
    '"E-mail 3 Type","E-mail 3 Display Name","Gender","Government ID Number","Hobby",'
    '"Home Address PO Box","Initials","Internet Free Busy","Keywords","Language","Location",'
    '"Manager\'s Name","Mileage","Notes","Office Location","Organizational ID Number",'
    '"Other Address PO Box","Priority","Private","Profession","Referred By","Sensitivity",'
    '"Spouse","User 1","User 2","User 3","User 4","Web Page"')


def outlook_en_row(values):
    cols = [c.strip('"') for c in OUTLOOK_EN_HEAD.split('","')]
    row = ["" for _ in cols]
    for k, v in values.items():
        row[cols.index(k)] = v
    for k, v in (("Priority", "Normal"), ("Private", "False"), ("Sensitivity", "Normal"),
                 ("Gender", "Unspecified"), ("Anniversary", "0/0/00")):
        if not row[cols.index(k)]:
            row[cols.index(k)] = v
    return ",".join('"' + v.replace('"', '""') + '"' for v in row)


OUTLOOK_DE_HEAD = (
    '"Anrede","Vorname","Weitere Vornamen","Nachname","Suffix","Firma","Abteilung","Position",'
    '"Straße geschäftlich","Straße geschäftlich 2","Straße geschäftlich 3","Ort geschäftlich",'
    '"Region geschäftlich","Postleitzahl geschäftlich","Land/Region geschäftlich","Straße privat",'
    '"Straße privat 2","Straße privat 3","Ort privat","Bundesland/Kanton privat",'
    '"Postleitzahl privat","Land/Region privat","Weitere Straße","Weitere Straße 2",'
    '"Weitere Straße 3","Weiterer Ort","Weiteres/r Bundesland/Kanton","Weitere Postleitzahl",'
    '"Weiteres/e Land/Region","Telefon Assistent","Fax geschäftlich","Telefon geschäftlich",'
    '"Telefon geschäftlich 2","Rückmeldung","Autotelefon","Telefon Firma","Fax privat",'
    '"Telefon privat","Telefon privat 2","ISDN","Mobiltelefon","Weiteres Fax","Weiteres Telefon",'
    '"Pager","Haupttelefon","Mobiltelefon 2","Telefon für Hörbehinderte","Telex",'
    '"Abrechnungsinformation","Benutzer 1","Benutzer 2","Benutzer 3","Benutzer 4","Beruf","Büro",'
    '"E-Mail-Adresse","E-Mail-Typ","E-Mail: Angezeigter Name","E-Mail 2: Adresse","E-Mail 2: Typ",'
    '"E-Mail 2: Angezeigter Name","E-Mail 3: Adresse","E-Mail 3: Typ",'
    '"E-Mail 3: Angezeigter Name","Empfohlen von","Geburtstag","Geschlecht","Hobby","Initialen",'
    '"Internet-Frei/Gebucht","Jahrestag","Kategorien","Kinder","Konto",'
    '"Name des/der Vorgesetzten","Notizen","Organisationsnr.","Ort","Partner",'
    '"Postfach geschäftlich","Postfach privat","Priorität","Privat","Regierungsnr.",'
    '"Reisekilometer","Sprache","Stichwörter","Vertraulichkeit","Verzeichnisserver","Webseite",'
    '"Weiteres Postfach"')


def outlook_de_row(values):
    cols = [c.strip('"') for c in OUTLOOK_DE_HEAD.split('","')]
    row = ["" for _ in cols]
    for k, v in values.items():
        row[cols.index(k)] = v
    for k, v in (("Priorität", "Normal"), ("Privat", "Aus"), ("Vertraulichkeit", "Normal"),
                 ("Geschlecht", "Nicht angegeben"), ("Jahrestag", "0.0.00")):
        if not row[cols.index(k)]:
            row[cols.index(k)] = v
    return ",".join('"' + v.replace('"', '""') + '"' for v in row)


TB_EN_HEAD = (
    "First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email,Screen Name,"
    "Work Phone,Home Phone,Fax Number,Pager Number,Mobile Number,Home Address,Home Address 2,"
    "Home City,Home State,Home ZipCode,Home Country,Work Address,Work Address 2,Work City,"
    "Work State,Work ZipCode,Work Country,Job Title,Department,Organization,Web Page 1,"
    "Web Page 2,Birth Year,Birth Month,Birth Day,Custom 1,Custom 2,Custom 3,Custom 4,Notes")
TB_DE_HEAD = (
    "Vorname,Nachname,Anzeigename,Spitzname,Primäre E-Mail-Adresse,Sekundäre E-Mail-Adresse,"
    "Tel. dienstlich,Tel. privat,Fax-Nummer,Pager-Nummer,Mobil-Tel.-Nr.,Privat: Adresse,"
    "Privat: Adresse 2,Privat: Ort,Privat: Bundesland,Privat: PLZ,Privat: Land,"
    "Dienstlich: Adresse,Dienstlich: Adresse 2,Dienstlich: Ort,Dienstlich: Bundesland,"
    "Dienstlich: PLZ,Dienstlich: Land,Arbeitstitel,Abteilung,Organisation,Webseite 1,Webseite 2,"
    "Geburtsjahr,Geburtsmonat,Geburtstag,Benutzerdef. 1,Benutzerdef. 2,Benutzerdef. 3,"
    "Benutzerdef. 4,Notizen")

VCARD21 = (
    "BEGIN:VCARD\r\nVERSION:2.1\r\n"
    "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Gr=C3=BCn;Anna;;;\r\n"
    "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Anna Gr=C3=BCn\r\n"
    "TEL;CELL:0176 1234\r\nTEL;HOME:0711 5678\r\nTEL;WORK;FAX:0711 9999\r\n"
    "ADR;HOME;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;K=C3=B6nigstr. 5;Stuttgart;;70173;\r\n"
    "EMAIL;PREF;INTERNET:anna@example.de\r\nBDAY:1980-02-29\r\n"
    "PHOTO;ENCODING=BASE64;JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsL\r\n"
    "DBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/2wBDAQkJCQwLDBgN\r\n"
    "\r\nEND:VCARD\r\n").encode("utf-8")

VCARD30 = crlf(
    "BEGIN:VCARD", "VERSION:3.0", "PRODID:-//Apple Inc.//iPhone OS 17.1//EN",
    "N:Weber;Thomas;;Prof. Dr.;", "FN:Prof. Dr. Thomas Weber", "ORG:Universität Bonn;Physik;",
    "TITLE:Lehrstuhlinhaber", "ROLE:Dekan",
    "item1.ADR;type=HOME;type=pref:;;Am Hof 3;Bonn;;53113;Deutschland",
    "item1.X-ABADR:de",
    "item2.ADR:;;Nussallee 1;Bonn;;53115;D", "item2.X-ABLabel:_$!<Work>!$_",
    "TEL;type=CELL;type=VOICE;type=pref:0170 3333", "TEL;type=HOME;type=VOICE:0228 4444",
    "TEL;type=WORK;type=VOICE:0228 7355", "EMAIL;type=INTERNET;type=HOME;type=pref:tw@example.de",
    "EMAIL;type=INTERNET;type=WORK:weber@uni-bonn.example", "GENDER:M",
    "item3.URL;type=pref:https://weber.example", "item3.X-ABLabel:_$!<HomePage>!$_",
    "BDAY;value=date:1958-11-30", "NICKNAME:Tom", "END:VCARD")

VCARD40 = crlf(
    "BEGIN:VCARD", "VERSION:4.0", "UID:urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1",
    "KIND:org", "FN:Bäckerei Sonnenschein", "ORG:Bäckerei Sonnenschein",
    "TEL;VALUE=uri;TYPE=\"voice,work\":tel:+49-6221-12345",
    "ADR;TYPE=work:;;Marktplatz 1;Heidelberg;;69117;Deutschland",
    "EMAIL;TYPE=work:laden@sonnenschein.example", "URL:https://sonnenschein.example",
    "END:VCARD",
    "BEGIN:VCARD", "VERSION:4.0", "FN:Eva Lang", "N:Lang;Eva;;;", "GENDER:F", "BDAY:--0412",
    "NOTE:Erste Zeile\\nzweite Zeile", "END:VCARD")

SPREADSHEET = (
    "Nachname;Vorname;Straße;Hausnr.;PLZ;Ort;Telefon;Handy;E-Mail;Geburtstag;Bemerkung;Anrede;"
    "Titel\r\n"
    "Größer;Jörg;Bahnhofstraße;12a;01067;Dresden;0351 1234;0172 5678;jg@example.de;1.2.1960;"
    "Vereinsvorstand;Herr;Dr.\r\n"
    "Weiß;Renate;Kirchgasse;3;80331;München;;;;24.12.45;;Frau;\r\n").encode("cp1252")


def case(name, file, data, status, want, says=(), not_says=()):
    return dict(name=name, file=file, data=data, status=status, want=want, says=says,
                not_says=not_says)


CASES = [
    case("KONTAKTWART-CSV", "eigen.csv",
         crlf("IDNR,NAME1,NAME2,STRASSE,LKZ,PLZ,ORT,GESCHL,GEBDAT,TEL1,NOTIZ1",
              "000007,Meier,Karl,Weg 1,D,12345,Irgendwo,2,12.04.1965,0123 45,erste Notiz"),
         0, [{"NAME1": "Meier", "NAME2": "Karl", "STRASSE": "Weg 1", "PLZ": "12345",
              "GEBDAT": "1965-04-12", "ANRFLAG": "0", "ANREDE2": "Sehr geehrter Herr Meier,",
              "NOTIZ1": "erste Notiz", "TEL1": "0123 45"}]),
    case("Google (ältere Kopfzeile)", "google-alt.csv",
         crlf(GOOGLE_OLD_HEAD, GOOGLE_OLD_ROW), 0,
         [{"NAME1": "Müller", "NAME2": "Jürgen", "STRASSE": "Hauptstr. 1", "ORT": "München",
           "PLZ": "80331", "LKZ": "D", "GEBDAT": "1965-04-12", "GESCHL": "2",
           "TEL1": "0171 1111111", "TEL2": "089 222222", "MAILKZ": "jm@example.de",
           "NOTIZ1": "Kennt Eva", "NOTIZ2": "ORG: Acme AG", "NOTIZ3": "TITLE: Einkauf",
           "NOTIZ4": "URL: https://jm.example"}],
         says=["Kopfzeile: nicht übernommen", '"Nickname"', '"Group Membership"']),
    case("Google (neuere Kopfzeile)", "google-neu.csv",
         crlf(GOOGLE_NEW_HEAD, *GOOGLE_NEW_ROWS), 0,
         [{"NAME1": "Schmidt", "NAME2": "Lea", "STRASSE": "Gartenstraße 4", "ORT": "Hamburg",
           "PLZ": "20095", "LKZ": "D", "TEL1": "040 123", "TEL2": "+49 170 2223334",
           "MAILKZ": "lea@example.org", "ANRFLAG": "X", "ANREDE2": "Guten Tag Dr. Schmidt,",
           "NOTIZ1": "TEL;TYPE=cell: +49 170 9998887",
           "NOTIZ2": "EMAIL: lea.schmidt@arbeit.example", "NOTIZ3": "BDAY: --0314"},
          {"NAME1": "Kirschblüte GmbH", "GESCHL": "3", "ANRFLAG": "4", "ANREDE1": "Firma",
           "STRASSE": "Blütenweg 1", "ORT": "Berlin", "LKZ": "D", "TEL1": "030 5550",
           "MAILKZ": "info@kirschbluete.example"}]),
    case("Outlook (englisch)", "outlook-en.csv",
         crlf(OUTLOOK_EN_HEAD, outlook_en_row({
             "Title": "Mrs.", "First Name": "Sarah", "Last Name": "Miller", "Company": "Acme Ltd",
             "Job Title": "CFO", "Business Street": "1 Main St", "Business City": "London",
             "Business Postal Code": "EC1A 1BB", "Business Country/Region": "United Kingdom",
             "Home Street": "2 Elm Rd", "Home City": "Oxford", "Home Postal Code": "OX1 2JD",
             "Home Country/Region": "United Kingdom", "Business Phone": "+44 20 1234",
             "Home Phone": "+44 1865 5678", "Mobile Phone": "+44 7700 900123",
             "Business Fax": "+44 20 9999", "E-mail Address": "sarah@acme.example",
             "E-mail Type": "SMTP", "E-mail Display Name": "Sarah Miller (sarah@acme.example)",
             "Birthday": "4/12/1970", "Notes": "Met at fair"})), 0,
         [{"NAME1": "Miller", "NAME2": "Sarah", "GESCHL": "1", "STRASSE": "2 Elm Rd",
           "ORT": "Oxford", "PLZ": "OX1 2J", "LKZ": "GB", "TEL1": "+44 1865 5678",
           "TEL2": "+44 20 1234", "MAILKZ": "sarah@acme.example", "GEBDAT": "1970-04-12",
           "ANRFLAG": "1", "NOTIZ1": "Met at fair", "NOTIZ2": "ORG: Acme Ltd",
           "NOTIZ3": "TITLE: CFO", "NOTIZ4": "TEL;TYPE=cell: +44 7700 900123",
           "NOTIZ5": "TEL;TYPE=fax,work: +44 20 9999"}],
         says=["Zeile 2: gekürzt: PLZ", "nicht übernommen: ADR (2. Adresse)"],
         not_says=['"Priority"', '"E-mail Type"']),
    case("Outlook (deutsch, Windows-1252)", "outlook-de.csv",
         (OUTLOOK_DE_HEAD + "\r\n" + outlook_de_row({
             "Anrede": "Herr", "Vorname": "Jürgen", "Nachname": "Möller", "Firma": "Möller Bau",
             "Abteilung": "Einkauf", "Position": "Leiter", "Straße geschäftlich": "Hauptstraße 5",
             "Ort geschäftlich": "Köln", "Postleitzahl geschäftlich": "50667",
             "Land/Region geschäftlich": "Deutschland", "Mobiltelefon": "0170 1234567",
             "Telefon geschäftlich": "0221 99887", "E-Mail-Adresse": "juergen@example.com",
             "Geburtstag": "12.05.1980", "Notizen": "Erster Kontakt", "Ort": "Messe",
             "Kategorien": "Kunden"}) + "\r\n").encode("cp1252"), 0,
         [{"NAME1": "Möller", "NAME2": "Jürgen", "GESCHL": "2", "ANRFLAG": "0",
           "STRASSE": "Hauptstraße 5", "ORT": "Köln", "PLZ": "50667", "LKZ": "D",
           "TEL1": "0170 1234567", "TEL2": "0221 99887", "MAILKZ": "juergen@example.com",
           "GEBDAT": "1980-05-12", "NOTIZ1": "Erster Kontakt", "NOTIZ2": "ORG: Möller Bau;Einkauf",
           "NOTIZ3": "TITLE: Leiter"}],
         says=["gelesen als Windows-1252", '"Ort"', '"Kategorien"']),
    case("Thunderbird (englisch)", "tb-en.csv",
         crlf(TB_EN_HEAD,
              "Peter,Klein,Peter Klein,pk,peter@example.net,pk@work.example,,0621 111,0621 222,,,"
              "0160 333,Rheinstr. 4,,Mannheim,,68159,Germany,,,,,,,,,,,,1972,7,15,,,,,"),
         0, [{"NAME1": "Klein", "NAME2": "Peter", "TEL1": "0621 222", "TEL2": "0621 111",
              "STRASSE": "Rheinstr. 4", "ORT": "Mannheim", "PLZ": "68159", "LKZ": "D",
              "MAILKZ": "peter@example.net", "GEBDAT": "1972-07-15",
              "NOTIZ1": "TEL;TYPE=cell: 0160 333", "NOTIZ2": "EMAIL: pk@work.example"}],
         says=['"Nickname"']),
    case("Thunderbird (deutsch)", "tb-de.csv",
         crlf(TB_DE_HEAD,
              "Maria,Schön,Maria Schön,,maria@example.de,,0911 1,0911 2,,,,Burgstr. 9,,Nürnberg,"
              "Bayern,90403,Deutschland,,,,,,,,,,,,,4,12,,,,,Mag Katzen"),
         0, [{"NAME1": "Schön", "NAME2": "Maria", "TEL1": "0911 2", "TEL2": "0911 1",
              "STRASSE": "Burgstr. 9", "ORT": "Nürnberg", "PLZ": "90403", "LKZ": "D",
              "MAILKZ": "maria@example.de", "NOTIZ1": "Mag Katzen", "NOTIZ2": "BDAY: --0412"}],
         says=["nicht übernommen: ADR (Region Bayern)"]),
    case("Tabellenkalkulation (deutsche Spalten, Windows-1252)", "tabelle.csv", SPREADSHEET, 0,
         [{"NAME1": "Größer", "NAME2": "Jörg", "STRASSE": "Bahnhofstraße 12a", "PLZ": "01067",
           "ORT": "Dresden", "TEL1": "0351 1234", "TEL2": "0172 5678", "MAILKZ": "jg@example.de",
           "GEBDAT": "1960-02-01", "NOTIZ1": "Vereinsvorstand", "GESCHL": "2", "ANRFLAG": "X",
           "ANREDE1": "Herrn", "ANREDE2": "Sehr geehrter Herr Dr. Größer,"},
          {"NAME1": "Weiß", "NAME2": "Renate", "GEBDAT": "1945-12-24", "GESCHL": "1",
           "ANRFLAG": "1", "ANREDE2": "Sehr geehrte Frau Weiß,"}],
         says=["gelesen als Windows-1252"], not_says=["nicht übernommen", ": abgewiesen"]),
    case("vCard 2.1 (Telefon)", "telefon.vcf", VCARD21, 0,
         [{"NAME1": "Grün", "NAME2": "Anna", "TEL1": "0711 5678", "TEL2": "0176 1234",
           "STRASSE": "Königstr. 5", "ORT": "Stuttgart", "PLZ": "70173",
           "MAILKZ": "anna@example.de", "GEBDAT": "1980-02-29",
           "NOTIZ1": "TEL;TYPE=fax,work: 0711 9999"}],
         says=["Zeile 1: nicht übernommen: PHOTO (Bild)"]),
    case("vCard 3.0 (iPhone): drei Nummern, zwei Anschriften, Titel", "iphone.vcf", VCARD30, 0,
         [{"NAME1": "Weber", "NAME2": "Thomas", "GESCHL": "2", "ANRFLAG": "X",
           "ANREDE1": "Herrn", "ANREDE2": "Sehr geehrter Herr Prof. Dr. Weber,",
           "STRASSE": "Am Hof 3", "ORT": "Bonn", "PLZ": "53113", "LKZ": "D",
           "TEL1": "0228 4444", "TEL2": "0228 7355", "MAILKZ": "tw@example.de",
           "GEBDAT": "1958-11-30", "NOTIZ1": "ORG: Universität Bonn;Physik",
           "NOTIZ2": "TITLE: Lehrstuhlinhaber", "NOTIZ3": "ROLE: Dekan",
           "NOTIZ4": "ADR;TYPE=work: Nussallee 1;Bonn;;53115;D",
           "NOTIZ5": "TEL;TYPE=cell: 0170 3333", "NOTIZ6": "EMAIL: weber@uni-bonn.example",
           "NOTIZ7": "URL: https://weber.example"}],
         says=["Zeile 1: nicht übernommen: NICKNAME"], not_says=["gekürzt: TEL", "gekürzt: ADR"]),
    case("vCard 4.0 (Server): Firma und Geburtstag ohne Jahr", "server.vcf", VCARD40, 0,
         [{"NAME1": "Bäckerei Sonnenschein", "GESCHL": "3", "ANRFLAG": "4", "ANREDE1": "Firma",
           "ANREDE2": "Sehr geehrte Damen und Herren,", "TEL1": "+49-6221-12345",
           "STRASSE": "Marktplatz 1", "ORT": "Heidelberg", "PLZ": "69117",
           "MAILKZ": "laden@sonnenschein.example", "NOTIZ1": "URL: https://sonnenschein.example"},
          {"NAME1": "Lang", "NAME2": "Eva", "GESCHL": "1", "NOTIZ1": "Erste Zeile",
           "NOTIZ2": "zweite Zeile", "NOTIZ3": "BDAY: --0412"}]),
    # ---- the bad cases ----
    case("ohne Namen", "ohne-name.csv",
         crlf("Nachname;Vorname;Straße;PLZ;Ort;Telefon;Geburtstag",
              "Müller;Hans;Hauptstr. 1;80331;München;089 1;1.2.1960",
              ";;Nirgendweg 2;12345;Irgendwo;;"), 1,
         [{"NAME1": "Müller", "NAME2": "Hans", "GEBDAT": "1960-02-01"}],
         says=["Zeile 3: abgewiesen: kein Name", "Gelesen: 2, gespeichert: 1"]),
    case("keine bekannte Spalte", "fremd.csv", crlf("Foo,Bar,Baz", "1,2,3"), 1, [],
         says=["die Kopfzeile nennt keine bekannte Spalte", "Nachname", "NAME1"]),
    case("nur ORG", "org.vcf",
         crlf("BEGIN:VCARD", "VERSION:3.0", "N:;;;;", "ORG:Stadtwerke Bonn", "END:VCARD"), 0,
         [{"NAME1": "Stadtwerke Bonn", "GESCHL": "3", "ANRFLAG": "4", "ANREDE1": "Firma"}]),
    case("Karte ohne jeden Namen", "leer.vcf",
         crlf("BEGIN:VCARD", "VERSION:3.0", "N:;;;;", "TEL:0123", "END:VCARD"), 1, [],
         says=["Zeile 1: abgewiesen: kein Name"]),
]


def import_case(c):
    d = fresh()
    path = os.path.join(d, c["file"])
    with open(path, "wb") as f:
        f.write(c["data"])
    status, out = run(d, "import", path)
    got = records(d)
    name = c["name"]
    print(f"--- {name}\n" + "\n".join("    " + l for l in out.splitlines()))
    check(name, status == c["status"], f"Rückgabewert {status}, erwartet {c['status']}")
    check(name, len(got) == len(c["want"]), f"{len(got)} Adressen, erwartet {len(c['want'])}")
    for want, rec in zip(c["want"], got):
        wrong = {k: (rec.get(k), v) for k, v in want.items() if rec.get(k) != v}
        check(name, not wrong, f"Felder (gelesen, erwartet): {wrong}" if wrong else
              "Felder: " + ", ".join(f"{k}={v}" for k, v in want.items()))
    for s in c["says"]:
        check(name, s in out, f"Liste nennt {s!r}")
    for s in c["not_says"]:
        check(name, s not in out, f"Liste nennt nicht {s!r}")
    return d, path


for c in CASES:
    d, path = import_case(c)
    shutil.rmtree(d)

# The same file twice: the second time nothing is added.
d, path = import_case(next(c for c in CASES if c["file"] == "tabelle.csv"))
status, out = run(d, "import", path)
check("dieselbe Datei zweimal", status == 0 and "schon vorhanden: 2" in out and
      "gespeichert: 0" in out, out.strip().splitlines()[-1])
check("dieselbe Datei zweimal", len(records(d)) == 2, f"{len(records(d))} Adressen")

# csv-windows: byte order mark, semicolons, CR LF, decimal comma; read back whole.
status, out = run(d, "export", "--format", "csv-windows", "--ausgabe", os.path.join(d, "w.csv"))
raw = open(os.path.join(d, "w.csv"), "rb").read()
check("csv-windows", status == 0 and raw.startswith(b"\xef\xbb\xbfIDNR;NAME1;NAME2;") and
      b"\r\n" in raw and "Größer;Jörg".encode() in raw, repr(raw[:40]))
def without_number(rs):
    return [{k: v for k, v in r.items() if k != "IDNR"} for r in rs]


before = without_number(records(d))
shutil.copy(os.path.join(DATA, "M01.DBF"), d)
for k in range(1, 8):
    shutil.copy(os.path.join(DATA, f"M01{k}.NTX"), d)
status, out = run(d, "import", os.path.join(d, "w.csv"))
after = without_number(records(d))
check("csv-windows zurück", status == 0 and after == before,
      "gleich" if after == before else f"{before} / {after}")
shutil.rmtree(d)

print(f"{'alles richtig' if failures == 0 else str(failures) + ' Fehler'}")
sys.exit(1 if failures else 0)
