#pragma once
// Command handlers of the configuration, store, data-folder and log
// options. Each reads its value at its keyword's length from the start of
// the command and leaves its answer in responseText().
#include <string>

namespace engine {

struct Engine;

void checkCfgCmd(Engine& e, const std::string& command, int mode);
void setConfigCmd(Engine& e, const std::string& command, int mode);
void setDmsCfgCmd(Engine& e, const std::string& command, int mode);
void setStoreCfgCmd(Engine& e, const std::string& command, int mode);
void viewConfigCmd(Engine& e, const std::string& command, int mode);
void getConfigCmd(Engine& e, const std::string& command, int mode);
void getDmsCfgCmd(Engine& e, const std::string& command, int mode);
void getStoreCfgCmd(Engine& e, const std::string& command, int mode);
void readCfnCmd(Engine& e, const std::string& command, int mode);
void setStoreNoCmd(Engine& e, const std::string& command, int mode);
void getStoreListCmd(Engine& e, const std::string& command, int mode);
void newStoreCmd(Engine& e, const std::string& command, int mode);
void setHostIpCmd(Engine& e, const std::string& command, int mode);
void dataDirCmd(Engine& e, const std::string& command, int mode);
void lastErrCmd(Engine& e, const std::string& command, int mode);
void listVelakQCmd(Engine& e, const std::string& command, int mode);
void getLogFileCmd(Engine& e, const std::string& command, int mode);
void delLogFileCmd(Engine& e, const std::string& command, int mode);
void remoteLogCmd(Engine& e, const std::string& command, int mode);
void copyVlsApplCmd(Engine& e, const std::string& command, int mode);

}  // namespace engine
