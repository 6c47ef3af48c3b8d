#pragma once
// The product's name, version and the named folders of an installation.
#include <string>
#include <vector>

inline constexpr const char* installer_name_and_version = "Kestrion Installer 4.13r1";
inline constexpr int installer_numeric_version = 41300;

struct product_identity {
    std::string product_name;
    int numeric_version = 0;
    std::string long_version;
    std::string short_version;
    std::string application_folder;  // start-up fills it, then empties it
    std::string aircraft_folder;
    std::string weapons_folder;
    std::string output_folder;
    std::string custom_data_folder;
    std::string resource_prefix_1;
    std::string resource_prefix_2;
    std::string resource_prefix_3;
    std::string sounds_folder;
    std::string default_data_folder;
    std::string joystick_configs_folder;
    std::string keyboard_presets_folder;
    std::string situations_folder;
    std::string replays_folder;
    std::string sibling_product_folder;
    std::string fdr_folder;
    std::string flight_plans_folder;
    std::string logbooks_folder;
    std::string preferences_folder;
    std::string shader_cache_folder;
    std::string interactions_folder;
    std::vector<std::string> extra_folders;

    static std::string installer_name() { return installer_name_and_version; }
};

product_identity& get_product_identity();

// The maker's web site and support address as user texts name them.
inline constexpr const char* product_web_site = "www.kestrion.invalid";
inline constexpr const char* product_support_email = "support@kestrion.invalid";
