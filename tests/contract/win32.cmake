# The contract suite on Windows: the same cases against the real services, run under Wine.
include(${PROJECT_SOURCE_DIR}/cmake/WineTesting.cmake)
add_executable(contract_win32 ${CONTRACT_CASES} ContractEnv_win32.cpp)
target_include_directories(contract_win32 PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(contract_win32 PRIVATE platform_win32 win32_test_support GTest::gtest_main)
# The DDE cases make windows (DDEML's), so they get a display of their own.
wine_add_gtest(contract_win32 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ContractTests.cpp)
wine_add_gtest(contract_win32 WINDOW SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ContractDde.cpp)
