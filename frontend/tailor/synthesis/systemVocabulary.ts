// Systems that organisations name in their documents, matched in lower case.

export const SYSTEM_VOCABULARY: readonly string[] = (
  "salesforce|netsuite|quickbooks|xero|sap|oracle|workday|hubspot|zendesk|servicenow|jira|confluence|notion|" +
  "asana|trello|monday.com|airtable|slack|teams|microsoft teams|zoom|outlook|gmail|google sheets|google docs|" +
  "google drive|sheets|excel|word|powerpoint|onedrive|sharepoint|dropbox|box|github|gitlab|bitbucket|shopify|" +
  "stripe|paypal|tableau|power bi|looker|chrome|edge|firefox|adp|gusto|bamboohr|greenhouse|lever|linkedin|" +
  "docusign|adobe|acrobat|photoshop|canva|figma|mailchimp|intercom|freshdesk|pipedrive|zoho|dynamics|" +
  "dynamics 365|expensify|concur|bill.com|brex|ramp|coupa|ariba|jenkins|datadog|aws|azure|gcp|snowflake|" +
  "bigquery|postgres|mysql|sql server|ssms|pgadmin|vs code|visual studio|terminal|powershell|explorer|" +
  "file explorer|the portal|the crm|the erp|the ats|the ticketing system"
).split("|");
