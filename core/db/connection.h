// An ODBC connection to SQL Server (FreeTDS here, Microsoft's driver on Windows).
#pragma once
#include <chrono>
#include <memory>
#include <string>

namespace dorvik::db {

class Statement;

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens with a complete ODBC connection string; throws DatabaseError.
  // The login time-out bounds the wait for the server.
  void open(const std::string& connectionString, int loginTimeoutSeconds);
  // Closes the connection if open; never throws.
  void close() noexcept;
  // Closes this connection and takes over `other`'s handles and state, so that a
  // connection opened elsewhere (on a worker thread) becomes this one; `other`
  // is left closed. Statements of either connection's older generation stay freed.
  void takeOver(Connection& other) noexcept;
  bool isOpen() const noexcept { return open_; }
  // True when the driver knows the open connection is lost (the server went
  // away, the network dropped it): every further statement on it fails.
  bool lost() const noexcept;

  // How long a statement on this connection may wait for the server before it
  // fails with a time-out; a server that stops answering must not hold a
  // program for ever. Statements can ask for longer (a backup).
  void setQueryTimeout(std::chrono::seconds limit) noexcept { queryTimeout_ = limit; }
  std::chrono::seconds queryTimeout() const noexcept { return queryTimeout_; }

  // Name of the current database as the server reports it.
  std::string databaseName() const;

  // Handle of the open connection, for Statement.
  void* nativeHandle() const;
  // Changes whenever the connection closes; statement handles of an older
  // generation were freed with it.
  unsigned long generation() const noexcept { return generation_; }

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
  bool open_ = false;
  unsigned long generation_ = 0;
  std::chrono::seconds queryTimeout_{120};
};

}  // namespace dorvik::db
