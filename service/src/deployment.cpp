/*
 * Fills the deployment from the build constants, in field order.
 */
#include "service/deployment.h"

#include "service/build_config.h"

ServiceDeployment built_in_deployment()
{
    return {service_build::kServiceBaseUrl, service_build::kMessengerApiBase,
            service_build::kServicePublicKey};
}
