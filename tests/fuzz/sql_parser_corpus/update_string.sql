UPDATE Parametres set 
 `ValeurType` = :ValeurType, 
 `ValeurChaine` = :Valeur 
 WHERE `Agence` = :Agence 
 AND `Utilisateur` = :Utilisateur 
 AND `Section` = :Section 
 AND `Cle` = :Cle 