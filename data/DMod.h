#pragma once
// The data module: the three connections, their transactions, the cursors and the
// institution details record. Components keep their designer names.
#include <memory>
#include <optional>
#include <string>

#include "IBQuery.h"
#include "IBX.h"

// How long a connection waits for a database server's answer: a server that accepts and then
// says nothing (frozen, overloaded) would otherwise hold the program for minutes.
inline constexpr int ConnectTimeoutSeconds = 5;

class TDMv {
 public:
  // Loads the client library; EIBClientError with ibx_text::LibraryNotFound when it cannot.
  explicit TDMv(const std::string& clientLibrary = DefaultClientLibraryName());
  // Ends every active transaction (commit, rollback when that fails) and detaches every
  // connection before the client library is released.
  ~TDMv();
  TDMv(const TDMv&) = delete;
  TDMv& operator=(const TDMv&) = delete;

  // The deployment's password for the three connections; none: the client library takes
  // ISC_PASSWORD from the environment (an embedded database needs none).
  void SetPassword(const std::optional<std::string>& password);

  std::shared_ptr<FirebirdClient> Client;

  TIBDatabase IBDatabase1;
  TIBDatabase IBDatabase2;
  TIBDatabase IBDatabase3;
  TIBTransaction IBTransaction1;
  TIBTransaction IBTransaction2;
  TIBTransaction IBTransaction3;
  TIBSQL IBSQL1;
  TIBSQL IBSQL2;
  TIBSQL IBSQL3;
  TIBSQL IBSQL4;
  TIBSQL IBSQL5;

  // The institution details record (RECV_ST).
  TIBQuery IBQuery2{"IBQuery2"};
  TIntegerField IBQuery2COD{"COD", "RECV_ST.COD", true};
  TIBStringField IBQuery2NAME{"NAME", "RECV_ST.NAME", 40};
  TIBStringField IBQuery2NAME_FULL{"NAME_FULL", "RECV_ST.NAME_FULL", 254};
  TIBStringField IBQuery2R_CH{"R_CH", "RECV_ST.R_CH", 25};
  TIBStringField IBQuery2BANK{"BANK", "RECV_ST.BANK", 80};
  TIBStringField IBQuery2ADRES{"ADRES", "RECV_ST.ADRES", 40};
  TIBStringField IBQuery2GLAV_VR{"GLAV_VR", "RECV_ST.GLAV_VR", 40};
  TIBStringField IBQuery2GLAV_VR_DATPAD{"GLAV_VR_DATPAD", "RECV_ST.GLAV_VR_DATPAD", 40};
  TIBStringField IBQuery2KOD_OGRN{"KOD_OGRN", "RECV_ST.KOD_OGRN", 14};
  TIBStringField IBQuery2INN{"INN", "RECV_ST.INN", 15};
  TIBStringField IBQuery2KPP{"KPP", "RECV_ST.KPP", 15};
  TIBStringField IBQuery2KOR_SCHET{"KOR_SCHET", "RECV_ST.KOR_SCHET", 20};
  TIBStringField IBQuery2BIK{"BIK", "RECV_ST.BIK", 15};
  TIBStringField IBQuery2GLAV_BUH{"GLAV_BUH", "RECV_ST.GLAV_BUH", 40};
  TIBUpdateSQL IBUpdateSQL2;
  TDataSource DataSource2;

 private:
  void SetUpConnections();
  void SetUpInstitutionDetails();  // data/InstitutionDetails.cpp
};

// The program-wide data module, made by the program entry (or by the export tool).
extern TDMv* DMv;
