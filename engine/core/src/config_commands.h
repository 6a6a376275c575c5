#pragma once
// Command handlers of the configuration, store, data-folder and log
// options. Each reads its value at its keyword's length from the start of
// the command and leaves its answer in responseText().
#include <string>

namespace engine {

void checkCfgCmd(const std::string& command, int mode);
void setConfigCmd(const std::string& command, int mode);
void setDmsCfgCmd(const std::string& command, int mode);
void setStoreCfgCmd(const std::string& command, int mode);
void viewConfigCmd(const std::string& command, int mode);
void getConfigCmd(const std::string& command, int mode);
void getDmsCfgCmd(const std::string& command, int mode);
void getStoreCfgCmd(const std::string& command, int mode);
void readCfnCmd(const std::string& command, int mode);
void setStoreNoCmd(const std::string& command, int mode);
void getStoreListCmd(const std::string& command, int mode);
void newStoreCmd(const std::string& command, int mode);
void setHostIpCmd(const std::string& command, int mode);
void dataDirCmd(const std::string& command, int mode);
void lastErrCmd(const std::string& command, int mode);
void listVelakQCmd(const std::string& command, int mode);
void getLogFileCmd(const std::string& command, int mode);
void delLogFileCmd(const std::string& command, int mode);
void remoteLogCmd(const std::string& command, int mode);
void copyVlsApplCmd(const std::string& command, int mode);

}  // namespace engine
