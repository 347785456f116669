SET SQL DIALECT 3;

SET NAMES WIN1250;

CREATE DATABASE '{nazwa_bazy}'
USER 'SYSDBA' PASSWORD '%1'
PAGE_SIZE 16384
DEFAULT CHARACTER SET WIN1250 COLLATION WIN1250;



/******************************************************************************/
/***                               Generators                               ***/
/******************************************************************************/

CREATE SEQUENCE GEN_ADDRESS_BOOK_ID START WITH 0 INCREMENT BY 1;
CREATE SEQUENCE GEN_EMAILS_ID START WITH 0 INCREMENT BY 1;
CREATE SEQUENCE GEN_FILES_ID START WITH 0 INCREMENT BY 1;
CREATE SEQUENCE GEN_SMSES_ID START WITH 0 INCREMENT BY 1;



SET TERM ^ ;



/******************************************************************************/
/***                           Stored procedures                            ***/
/******************************************************************************/

CREATE PROCEDURE CLEAR_DATABASE
AS
BEGIN
  EXIT;
END^



SET TERM ; ^



/******************************************************************************/
/***                                 Tables                                 ***/
/******************************************************************************/

CREATE TABLE ADDRESS_BOOK (
    ID     INTEGER NOT NULL,
    NAME   VARCHAR(255),
    EMAIL  VARCHAR(255),
    SMS    VARCHAR(255)
);

CREATE TABLE CONFIG (
    ID                        INTEGER NOT NULL,
    MAIL_METHOD               INTEGER,
    MAIL_FROM                 VARCHAR(255),
    MAIL_FROM_FRIENDLY_NAME   VARCHAR(255),
    MAIL_SMTP_SERVER          VARCHAR(255),
    MAIL_SMTP_USER            VARCHAR(255),
    MAIL_SMTP_PASSWORD        VARCHAR(255),
    MAIL_REPLYTO              VARCHAR(255),
    MAIL_SMTP_PORT            INTEGER,
    MAIL_START_TLS            VARCHAR(1),
    MAIL_TEMPLATE             BLOB SUB_TYPE 1 SEGMENT SIZE 80,
    SMS_TEMPLATE              BLOB SUB_TYPE 1 SEGMENT SIZE 80,
    MAIL_SUBJECT              VARCHAR(255) COLLATE PXW_PLK,
    SMS_METHOD                INTEGER,
    SMS_API_DOMAIN            VARCHAR(100),
    SMS_API_PATH              VARCHAR(255),
    SMS_API_FROM              VARCHAR(100),
    MAIL_SIGN                 VARCHAR(1),
    FILE_SAVE_TO_DB           VARCHAR(1),
    PASS_OUTSIDE_TEMPLATE     VARCHAR(255),
    MAIL_MAX_ATTACHMENT_SIZE  INTEGER
);

CREATE TABLE EMAILS (
    ID            INTEGER NOT NULL,
    MAIL_ADDRESS  VARCHAR(255),
    SEND_DATE     TIMESTAMP DEFAULT 'now',
    BODY          BLOB SUB_TYPE 1 SEGMENT SIZE 80,
    SUBJECT       VARCHAR(255),
    ERROR         BLOB SUB_TYPE 1 SEGMENT SIZE 80,
    MAIL_MIME     BLOB SUB_TYPE 1 SEGMENT SIZE 80,
    WORKSTATION   VARCHAR(40),
    FILE_ID       INTEGER,
    MAIL_METHOD   SMALLINT
);

CREATE TABLE FILES (
    ID               INTEGER NOT NULL,
    NAME             VARCHAR(255),
    SOURCE_FILE      BLOB SUB_TYPE 1 SEGMENT SIZE 80,
    "FILE"           BLOB SUB_TYPE 0 SEGMENT SIZE 8192,
    "SIZE"           BIGINT,
    INSERT_DATE      TIMESTAMP DEFAULT 'now',
    SHA1             CHAR(40),
    FILE_CONTENT     BLOB SUB_TYPE 1 SEGMENT SIZE 80,
    "PASSWORD"       VARCHAR(255),
    LISTVIEW_STREAM  BLOB SUB_TYPE 0 SEGMENT SIZE 80,
    LISTVIEW_IMAGES  BLOB SUB_TYPE 0 SEGMENT SIZE 80
);

CREATE TABLE SMSES (
    ID            INTEGER NOT NULL,
    PHONE_NUMBER  VARCHAR(50),
    "MESSAGE"     BLOB SUB_TYPE 1 SEGMENT SIZE 80,
    FILE_ID       INTEGER,
    SEND_DATE     TIMESTAMP DEFAULT 'now',
    SMS_METHOD    SMALLINT,
    API_RESPONSE  BLOB SUB_TYPE 1 SEGMENT SIZE 80 CHARACTER SET UTF8
);



/******************************************************************************/
/***                              Primary keys                              ***/
/******************************************************************************/

ALTER TABLE ADDRESS_BOOK ADD CONSTRAINT FK_ADDRESS_BOOK PRIMARY KEY (ID);
ALTER TABLE CONFIG ADD CONSTRAINT FK_CONFIG PRIMARY KEY (ID);
ALTER TABLE EMAILS ADD CONSTRAINT FK_EMAILS PRIMARY KEY (ID);
ALTER TABLE FILES ADD CONSTRAINT FK_FILES PRIMARY KEY (ID);
ALTER TABLE SMSES ADD CONSTRAINT FK_SMSES PRIMARY KEY (ID);



/******************************************************************************/
/***                                Indices                                 ***/
/******************************************************************************/

%2



/******************************************************************************/
/***                                Triggers                                ***/
/******************************************************************************/

SET TERM ^ ;

CREATE TRIGGER ADDRESS_BOOK_BI FOR ADDRESS_BOOK
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.ID IS NULL) THEN
    NEW.ID = GEN_ID(GEN_ADDRESS_BOOK_ID,1);
END^

CREATE TRIGGER EMAILS_BI FOR EMAILS
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.ID IS NULL) THEN
    NEW.ID = GEN_ID(GEN_EMAILS_ID,1);
END^

CREATE TRIGGER FILES_BI FOR FILES
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.ID IS NULL) THEN
    NEW.ID = GEN_ID(GEN_FILES_ID,1);
END^

CREATE TRIGGER SMSES_BI FOR SMSES
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.ID IS NULL) THEN
    NEW.ID = GEN_ID(GEN_SMSES_ID,1);
END^

SET TERM ; ^



/******************************************************************************/
/***                           Stored procedures                            ***/
/******************************************************************************/

SET TERM ^ ;

ALTER PROCEDURE CLEAR_DATABASE
AS
BEGIN
  DELETE FROM ADDRESS_BOOK;
  DELETE FROM CONFIG;
  DELETE FROM EMAILS;
  DELETE FROM FILES;
  DELETE FROM SMSES;
  EXECUTE STATEMENT 'SET GENERATOR GEN_ADDRESS_BOOK_ID TO 0;';
  EXECUTE STATEMENT 'SET GENERATOR GEN_EMAILS_ID TO 0;';
  EXECUTE STATEMENT 'SET GENERATOR GEN_FILES_ID TO 0;';
  EXECUTE STATEMENT 'SET GENERATOR GEN_SMSES_ID TO 0;';
END^

SET TERM ; ^
