// report_writer TITLE DATA.json OUT.html: the report page of the data
// document in DATA.json, as the program writes its reports. For tests.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "report/html_report.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: casemix_report_writer TITLE DATA.json OUT.html\n";
    return 1;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    std::cerr << "casemix_report_writer: " << argv[2] << " cannot be read\n";
    return 1;
  }
  std::string error;
  if (!casemix::report::WriteHtmlReport(argv[3], argv[1], data, error)) {
    std::cerr << "casemix_report_writer: " << error << "\n";
    return 1;
  }
  return 0;
}
