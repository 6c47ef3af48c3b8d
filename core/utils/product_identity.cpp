/*
 * Builds the one product record on the first call and never frees it, so the returned reference
 * stays valid through shutdown. Both version texts are built from product_name, and all three
 * resource prefixes share one value. The Output/ folders repeat that text instead of deriving it
 * from output_folder, so changing output_folder alone moves none of them. application_folder and
 * extra_folders start empty.
 */
#include "core/utils/product_identity.h"

product_identity& get_product_identity() {
    static product_identity* identity = [] {
        auto* p = new product_identity;
        p->product_name = "Kestrion";
        p->numeric_version = 112101;
        p->long_version = p->product_name + " 11.21r2";
        p->short_version = p->product_name + " 11.21";
        p->aircraft_folder = "Aircraft/";
        p->weapons_folder = "Weapons/";
        p->output_folder = "Output/";
        p->custom_data_folder = "Custom Data/";
        p->resource_prefix_1 = p->resource_prefix_2 = p->resource_prefix_3 = "RESOURCE:";
        p->sounds_folder = "Resources/sounds/";
        p->default_data_folder = "Resources/default data/";
        p->joystick_configs_folder = "Resources/joystick configs/";
        p->keyboard_presets_folder = "Resources/keyboard presets/";
        p->situations_folder = "Output/situations/";
        p->replays_folder = "Output/replays/";
        p->sibling_product_folder = "Output/Skelvar/";
        p->fdr_folder = "Output/FDR files/";
        p->flight_plans_folder = "Output/FMS plans/";
        p->logbooks_folder = "Output/logbooks/";
        p->preferences_folder = "Output/preferences/";
        p->shader_cache_folder = "Output/shadercache/";
        p->interactions_folder = "Output/interactions/";
        return p;
    }();
    return *identity;
}
